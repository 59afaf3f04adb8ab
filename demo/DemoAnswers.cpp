/*
 * Picks a canned reply by case-insensitive keyword, the first match winning in the order time,
 * weather, name, thanks or bye; anything else is echoed back trimmed.
 */
#include "DemoAnswers.h"

#include <QTime>

QString answerFor(const QString& userText, const QString& agentName) {
    const QString text = userText.toLower();
    // Substring matching: "Thanks, what's the weather?" gets the weather reply.
    if (text.contains("time")) {
        return QString("It is %1 here.").arg(QTime::currentTime().toString("h:mm"));
    }
    if (text.contains("weather")) {
        return "It is sunny and mild over the dock today.";
    }
    if (text.contains("name")) {
        return QString("My name is %1, and I live in this demo.").arg(agentName);
    }
    if (text.contains("thank") || text.contains("bye")) {
        return "You are welcome. Goodbye!";
    }
    return QString("You said: %1.").arg(userText.trimmed());
}
