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
#include <QJsonDocument>
#include <QTextStream>

namespace {

int refuse(const QString& message) {
    QTextStream(stderr) << "voicedock-demo-host: " << message << "\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("voicedock-demo-host");
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A host application window that calls an agent through voicedock.");
    parser.addHelpOption();
    const QCommandLineOption service(
        "grant", "A JSON object of the service's grant members (the line voicedock-sim prints).",
        "file");
    const QCommandLineOption baseURL("base-url", "The voice service, https only.", "url");
    const QCommandLineOption caFile(
        "ca-file", "PEM file of the service's own CA (a loopback service needs one).", "file");
    const QCommandLineOption session("session", "Voice session to join.", "id");
    const QCommandLineOption token("token", "Access token for the voice service.", "token");
    const QCommandLineOption helper(
        "helper", "The voicedock program; by default the one beside this one.", "path",
        QDir(QApplication::applicationDirPath()).filePath("voicedock"));
    const QCommandLineOption agent("agent-name", "The agent's name.", "name", "Ada");
    const QCommandLineOption brand("brand", "The panel's brand.", "brand", "orvane");
    const QCommandLineOption locale("locale", "The panel's language.", "code", "en");
    const QCommandLineOption appearance("appearance", "dark, light or system.", "appearance",
                                        "light");
    parser.addOptions(
        {service, baseURL, caFile, session, token, helper, agent, brand, locale, appearance});
    parser.process(app);

    // Where the service is and how to get in: issued by the voice service for this call.
    QJsonObject grant;
    if (parser.isSet(service)) {
        QFile file(parser.value(service));
        if (!file.open(QIODevice::ReadOnly)) {
            return refuse("cannot read " + file.fileName());
        }
        grant = QJsonDocument::fromJson(file.readAll()).object();
    }
    grant.insert("voice_session_id", grant.value("voice_session_id").toString("vs_demo"));
    grant.insert("app_access_token", grant.value("app_access_token").toString("demo-token"));
    const std::pair<const QCommandLineOption&, const char*> overrides[] = {
        {baseURL, "base_url"}, {session, "voice_session_id"}, {token, "app_access_token"}};
    for (const auto& [option, member] : overrides) {
        if (parser.isSet(option)) {
            grant[member] = parser.value(option);
        }
    }
    if (parser.isSet(caFile)) {
        QFile file(parser.value(caFile));
        if (!file.open(QIODevice::ReadOnly)) {
            return refuse("cannot read " + file.fileName());
        }
        grant["ca_pem"] = QString::fromUtf8(file.readAll());
    }
    if (!grant.contains("base_url")) {
        return refuse("--grant or --base-url is required");
    }

    // How the panel presents the agent.
    const QString agentName = parser.value(agent);
    grant["agent_name"] = agentName;
    grant["portrait_jpeg"] = QString::fromLatin1(portraitJPEG(agentName).toBase64());
    grant["brand"] = parser.value(brand);
    grant["locale"] = parser.value(locale);
    grant["appearance"] = parser.value(appearance);
    // The user's words come to this host as turns, and the host's answers are what the agent
    // says.
    grant["canonical_dm_turns"] = true;

    DemoHostWindow window(parser.value(helper), grant);
    const QuitSignals quitSignals([&window] { window.close(); });
    window.show();
    window.call();
    return QApplication::exec();
}
