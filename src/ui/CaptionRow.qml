import QtQuick
import QtQuick.Controls.impl
import VoiceDock.Ui

// One caption: speaker, a mark while the text still grows, and the selectable text; the latest
// caption stands out on a filled background.
Item {
    id: root

    required property string speaker
    required property string text
    required property bool isFinal
    required property bool isLatest
    required property color ink
    required property color secondary
    required property color fill

    implicitHeight: column.implicitHeight + 20
    Accessible.role: Accessible.ListItem
    Accessible.name: speaker + ", " + text

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: root.isLatest ? root.fill : "transparent"
    }

    Column {
        id: column
        x: 10
        y: 10
        width: root.width - 20
        spacing: 4

        // Anchored rather than placed by the column, which does not mirror its children: the
        // speaker line goes to the right edge in a right-to-left layout.
        Row {
            anchors.left: parent.left
            spacing: 5

            Text {
                objectName: "captionSpeaker"
                anchors.verticalCenter: parent.verticalCenter
                text: root.speaker
                color: root.secondary
                font.pixelSize: 12
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
            IconImage {
                objectName: "openCaptionMark"
                visible: !root.isFinal
                anchors.verticalCenter: parent.verticalCenter
                name: CallRules.icon("ellipsis")
                color: root.secondary
                sourceSize: Qt.size(12, 12)
                Accessible.ignored: true
            }
        }

        TextEdit {
            objectName: "captionText"
            width: parent.width
            text: root.text
            color: root.ink
            font.pixelSize: 15
            font.weight: root.isLatest ? Font.Medium : Font.Normal
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            selectByKeyboard: false
            activeFocusOnPress: false
            horizontalAlignment: TextEdit.AlignLeft
            Accessible.ignored: true
        }
    }
}
