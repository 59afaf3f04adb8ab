import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.impl
import VoiceDock.Ui

// The agent: portrait with the speech glow, name and call status.
ColumnLayout {
    id: root

    required property CallViewModel model
    required property var colors
    required property color statusColor
    required property real diameter
    required property bool compact
    required property bool reduceMotion

    spacing: compact ? 8 : 12

    Item {
        objectName: "portrait"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: root.diameter
        implicitHeight: root.diameter
        Accessible.ignored: true

        SpeechGlow {
            objectName: "speechGlow"
            anchors.centerIn: parent
            // Room for the widest ring.
            width: root.diameter + 2 * CallRules.ringWidth(1, false)
            height: width
            diameter: root.diameter
            color: root.colors.signal
            level: root.model.glowLevel
            reduceMotion: root.reduceMotion
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: root.colors.fill
        }

        PortraitImage {
            visible: root.model.hasPortrait
            anchors.fill: parent
            image: root.model.portrait
        }

        Text {
            objectName: "initial"
            visible: !root.model.hasPortrait && root.model.initial !== ""
            anchors.centerIn: parent
            text: root.model.initial
            color: root.colors.secondary
            font.pixelSize: Math.max(1, root.diameter * 0.37)
            font.weight: Font.DemiBold
        }

        IconImage {
            visible: !root.model.hasPortrait && root.model.initial === ""
            anchors.centerIn: parent
            name: CallRules.icon("person.fill")
            color: root.colors.secondary
            sourceSize: Qt.size(Math.max(1, Math.round(root.diameter * 0.29)),
                                Math.max(1, Math.round(root.diameter * 0.29)))
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 5

        Text {
            objectName: "agentName"
            Layout.fillWidth: true
            text: root.model.agentName
            color: root.colors.ink
            font.pixelSize: root.compact ? 21 : 25
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Row {
            // An identifier for automation, never spoken.
            objectName: "privateVoiceStatus"
            Layout.alignment: Qt.AlignHCenter
            spacing: 5
            Accessible.role: Accessible.StaticText
            Accessible.name: root.model.statusText

            IconImage {
                anchors.verticalCenter: parent.verticalCenter
                name: CallRules.icon(root.model.statusSymbol)
                color: root.statusColor
                sourceSize: Qt.size(13, 13)
                Accessible.ignored: true
            }
            Text {
                id: statusText
                objectName: "statusText"
                // The unwrapped width, up to the row's; longer texts wrap.
                width: Math.ceil(Math.min(statusWidth.advanceWidth, root.width - 18))
                text: root.model.statusText
                color: root.statusColor
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.ignored: true

                TextMetrics {
                    id: statusWidth
                    font: statusText.font
                    text: statusText.text
                }
            }
        }
    }
}
