import QtQuick
import VoiceDock.Ui

// The root of the panel: the call view with the host's colours and corner rounding.
Item {
    id: root

    required property CallViewModel model
    required property VoiceHostStyle hostStyle
    required property DesktopSettings desktop

    property real cornerRadius: hostStyle.cornerRadius
    property int maskedCorners: hostStyle.maskedCorners
    property bool clipContent: hostStyle.clipContent

    CallView {
        anchors.fill: parent
        model: root.model
        desktop: root.desktop
        hostCanvas: root.hostStyle.canvasColor
        hostInk: root.hostStyle.inkColor
        cornerRadius: root.cornerRadius
        maskedCorners: root.maskedCorners
        clipContent: root.clipContent
    }
}
