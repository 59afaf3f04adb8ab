// voicedock-demo-host: a small host application for voicedock. It opens a chat-like window with
// a dock area, starts voicedock as its child with a launch line for the voice service given on
// the command line (the local simulator, voicedock-sim), keeps the helper told where the dock is,
// and answers the turns the user speaks. Read VoiceDockHelper for the protocol side and
// DemoHostWindow for the window side.

#include "DemoHostWindow.h"
#include "Portrait.h"
#include "QuitSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("voicedock-demo-host");
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A host application window that calls an agent through voicedock.");
    parser.addHelpOption();
    const QCommandLineOption baseURL("base-url", "The voice service, https only.", "url");
    const QCommandLineOption caFile(
        "ca-file", "PEM file of the service's own CA (a loopback service needs one).", "file");
    const QCommandLineOption session("session", "Voice session to join.", "id", "vs_demo");
    const QCommandLineOption token("token", "Access token for the voice service.", "token",
                                   "demo-token");
    const QCommandLineOption helper(
        "helper", "The voicedock program; by default the one beside this one.", "path",
        QDir(QApplication::applicationDirPath()).filePath("voicedock"));
    const QCommandLineOption agent("agent-name", "The agent's name.", "name", "Ada");
    const QCommandLineOption brand("brand", "The panel's brand.", "brand", "orvane");
    const QCommandLineOption locale("locale", "The panel's language.", "code", "en");
    const QCommandLineOption appearance("appearance", "dark, light or system.", "appearance",
                                        "light");
    parser.addOptions({baseURL, caFile, session, token, helper, agent, brand, locale, appearance});
    parser.process(app);
    if (!parser.isSet(baseURL)) {
        QTextStream(stderr) << "voicedock-demo-host: --base-url is required\n";
        return 2;
    }

    // The grant: what the voice service issued for this call, plus how the panel presents it.
    QJsonObject grant{
        {"base_url", parser.value(baseURL)},
        {"voice_session_id", parser.value(session)},
        {"app_access_token", parser.value(token)},
        {"agent_name", parser.value(agent)},
        {"portrait_jpeg", QString::fromLatin1(portraitJPEG(parser.value(agent)).toBase64())},
        {"brand", parser.value(brand)},
        {"locale", parser.value(locale)},
        {"appearance", parser.value(appearance)},
        // The user's words come to this host as turns, and the host's answers are what the
        // agent says.
        {"canonical_dm_turns", true},
    };
    if (parser.isSet(caFile)) {
        QFile file(parser.value(caFile));
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "voicedock-demo-host: cannot read " << file.fileName() << "\n";
            return 2;
        }
        grant["ca_pem"] = QString::fromUtf8(file.readAll());
    }

    DemoHostWindow window(parser.value(helper), grant);
    const QuitSignals quitSignals([&window] { window.close(); });
    window.show();
    window.call();
    return QApplication::exec();
}
