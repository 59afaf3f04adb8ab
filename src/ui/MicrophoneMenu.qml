import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import VoiceDock.Ui

// The microphone control: a menu of the system default and each input device, the one in use
// checked.
T.AbstractButton {
    id: root

    required property CallViewModel model
    required property var colors
    readonly property bool menuOpen: menu.opened

    // An identifier for automation, never spoken.
    objectName: "privateVoiceMicrophoneMenu"
    focusPolicy: Qt.StrongFocus
    implicitWidth: Math.max(label.implicitWidth, 56)
    implicitHeight: label.implicitHeight
    opacity: !enabled ? 0.47 : pressed ? 0.72 : 1.0
    text: model.text.microphone
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: model.text.microphone
    Accessible.onPressAction: root.clicked()

    onClicked: menu.opened ? menu.close() : menu.open()

    contentItem: Column {
        id: label
        spacing: 7

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 44
            radius: height / 2
            color: root.colors.fill

            IconImage {
                anchors.centerIn: parent
                name: CallRules.icon("mic")
                color: root.colors.ink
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
            Accessible.ignored: true
        }
    }

    // The menu's value for screen readers, the device in use, as a text inside the button:
    // Qt 6.4 gives a Qt Quick control no text value of its own.
    Item {
        objectName: "microphoneValue"
        width: 0
        height: 0
        Accessible.role: Accessible.StaticText
        Accessible.name: root.model.microphoneValue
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

    // The device in use, at the button's leading edge, in the panel's colours. Popups are not
    // items of the panel: they take its mirroring from here.
    ToolTip {
        id: tip
        objectName: "microphoneTip"
        visible: root.hovered && !menu.opened
        delay: 600
        text: root.model.microphoneValue
        x: root.mirrored ? root.width - width : 0
        y: -height - 6
        contentItem: Text {
            text: tip.text
            font: tip.font
            color: root.colors.ink
            wrapMode: Text.Wrap
            horizontalAlignment: root.mirrored ? Text.AlignRight : Text.AlignLeft
        }
        background: Rectangle {
            color: root.colors.canvas
            border.color: root.colors.secondary
            border.width: 1
            radius: 4
        }
    }

    Menu {
        id: menu
        objectName: "microphoneChoices"
        title: root.model.text.microphone
        x: root.mirrored ? root.width - width : 0
        y: -height - 6
        modal: false
        // The panel's colours in either scheme.
        palette.window: root.colors.canvas
        palette.base: root.colors.canvas
        palette.windowText: root.colors.ink
        palette.text: root.colors.ink
        palette.buttonText: root.colors.ink
        palette.dark: root.colors.secondary
        palette.mid: root.colors.fill
        palette.midlight: root.colors.fill
        palette.light: root.colors.fill
        palette.button: root.colors.fill
        palette.highlight: root.colors.fill
        palette.highlightedText: root.colors.ink

        MenuItem {
            text: menu.title
            enabled: false
            font.weight: Font.DemiBold
            LayoutMirroring.enabled: root.mirrored
        }

        Instantiator {
            model: root.model.microphoneChoices
            delegate: MenuItem {
                id: choice
                required property var modelData
                required property int index
                text: modelData.name
                checkable: true
                checked: modelData.checked
                LayoutMirroring.enabled: root.mirrored
                // The check follows the device in use, never the click: a pick the call
                // refuses leaves the device in use checked.
                onTriggered: {
                    root.model.selectMicrophoneAt(index)
                    choice.checked = Qt.binding(() => choice.modelData.checked)
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
