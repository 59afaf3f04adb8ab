import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import VoiceDock.Ui

// One control of the controls row: an icon in a capsule over its caption. Drawn lighter while
// pressed and when disabled, with a focus ring while it has the keyboard focus.
T.AbstractButton {
    id: root

    // A system symbol name.
    property string symbol
    property bool destructive: false
    required property var colors

    focusPolicy: Qt.StrongFocus
    implicitWidth: Math.max(label.implicitWidth, capsule.width)
    implicitHeight: label.implicitHeight
    opacity: !enabled ? 0.47 : pressed ? 0.72 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: root.clicked()

    contentItem: Column {
        id: label
        spacing: 7

        Rectangle {
            id: capsule
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.destructive ? 70 : 48
            height: 44
            radius: height / 2
            color: root.destructive ? CallRules.destructiveBackground : root.colors.fill

            IconImage {
                anchors.centerIn: parent
                name: CallRules.icon(root.symbol)
                color: root.destructive ? CallRules.destructiveIcon : root.colors.ink
                sourceSize: Qt.size(19, 19)
            }
        }

        Text {
            width: root.width
            text: root.text
            color: root.colors.ink
            font.pixelSize: 12
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    background: Rectangle {
        objectName: "focusRing"
        x: -4 + border.width / 2
        y: -4 + border.width / 2
        width: root.width + 8 - border.width
        height: root.height + 8 - border.width
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: root.colors.signal
        visible: root.enabled && root.visualFocus
    }
}
