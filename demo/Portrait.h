#pragma once

#include <QByteArray>
#include <QString>

// The agent's portrait as JPEG bytes, drawn here so that the demo ships no picture: a coloured
// disc with the agent's initial. A real host sends the agent's photo.
QByteArray portraitJPEG(const QString& agentName);
