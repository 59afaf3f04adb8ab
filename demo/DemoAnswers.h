#pragma once

#include <QString>

// What the demo host answers to a turn: in a real host the user's words would go to the called
// agent (a chat, a model, a person) and its reply would come back. Here a few keywords pick a
// canned reply, and anything else is echoed.
QString answerFor(const QString& userText, const QString& agentName);
