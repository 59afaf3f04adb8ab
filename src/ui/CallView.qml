import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import VoiceDock.Ui

// The call panel: header, participant, captions and controls, laid out from the call's state.
Item {
    id: root

    required property CallViewModel model
    required property DesktopSettings desktop
    // Colours, or undefined for the panel's own.
    property var hostCanvas
    property var hostInk
    property real cornerRadius: 0
    property int maskedCorners: 0
    property bool clipContent: false

    readonly property bool dark: model.appearance === "dark"
                                 || (model.appearance !== "light" && desktop.prefersDark)
    readonly property var colors: CallRules.palette(dark, model.brand, hostCanvas, hostInk)
    readonly property bool compact: CallRules.compact(height)
    readonly property real diameter: CallRules.portraitDiameter(width, height,
                                                                model.microphoneSelectionFailed)
    readonly property bool reduceMotion: desktop.reduceMotion
    readonly property color statusColor: colors[model.statusTone]

    objectName: "callView"
    clip: clipContent
    LayoutMirroring.enabled: model.rightToLeft
    LayoutMirroring.childrenInherit: true

    RoundedCanvas {
        anchors.fill: parent
        color: root.colors.canvas
        radius: root.cornerRadius
        maskedCorners: root.maskedCorners
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            text: root.model.text.title
            color: root.colors.ink
            font.pixelSize: 14
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Participant {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: root.compact ? 12 : 24
            Layout.bottomMargin: root.compact ? 4 : 8
            model: root.model
            colors: root.colors
            statusColor: root.statusColor
            diameter: root.diameter
            compact: root.compact
            reduceMotion: root.reduceMotion
        }

        ColumnLayout {
            objectName: "captionArea"
            visible: root.model.showsCaptionArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: root.compact ? 8 : 16
            spacing: 0

            RowLayout {
                objectName: "captionsHeading"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.bottomMargin: 9
                spacing: 5
                Accessible.role: Accessible.Heading
                Accessible.name: root.model.text.captions

                IconImage {
                    name: CallRules.icon("captions.bubble")
                    color: root.colors.secondary
                    sourceSize: Qt.size(14, 14)
                    Accessible.ignored: true
                }
                Text {
                    Layout.fillWidth: true
                    text: root.model.text.captions
                    color: root.colors.secondary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }

            CaptionList {
                visible: root.model.captions.count > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                captions: root.model.captions
                latestLabel: root.model.text.captionsLatest
                ink: root.colors.ink
                secondary: root.colors.secondary
                fill: root.colors.fill
                signal: root.colors.signal
                canvas: root.colors.canvas
            }

            ScrollView {
                objectName: "captionsEmpty"
                visible: root.model.captions.count === 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                ScrollBar.vertical.palette.mid: root.colors.secondary
                ScrollBar.vertical.palette.dark: root.colors.ink

                Text {
                    x: 20
                    width: parent.width - 40
                    text: root.model.text.captionsEmpty
                    color: root.colors.secondary
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }

        Item {
            visible: !root.model.showsCaptionArea
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        ColumnLayout {
            objectName: "controls"
            Layout.fillWidth: true
            Layout.maximumWidth: 260
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: root.compact ? 7 : 10
            Layout.bottomMargin: root.compact ? 13 : 19
            spacing: 8

            Text {
                // An identifier for automation, never spoken.
                objectName: "privateVoiceMicrophoneError"
                visible: root.model.showsFailureLine
                Layout.fillWidth: true
                text: root.model.text.microphoneSelectionFailed
                color: root.colors.errorInk
                font.pixelSize: 12
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 12

                ControlButton {
                    id: retryButton
                    objectName: "retryButton"
                    visible: root.model.canRetry
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    text: root.model.text.retry
                    symbol: "arrow.clockwise"
                    colors: root.colors
                    onClicked: root.model.start()
                }

                ControlButton {
                    objectName: "muteButton"
                    visible: !root.model.canRetry && !root.model.ended
                    enabled: root.model.canMute
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    text: root.model.muted ? root.model.text.unmute : root.model.text.mute
                    symbol: root.model.muted ? "mic.slash.fill" : "mic.fill"
                    colors: root.colors
                    onClicked: root.model.toggleMute()
                }

                MicrophoneMenu {
                    id: microphoneMenu
                    visible: !root.model.ended
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    model: root.model
                    colors: root.colors
                }

                ControlButton {
                    objectName: root.model.ended ? "closeButton" : "endButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    text: root.model.ended ? root.model.text.close : root.model.text.end
                    symbol: root.model.ended ? "xmark" : "phone.down.fill"
                    destructive: !root.model.ended
                    colors: root.colors
                    onClicked: root.model.close()
                }
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.model.canRetry && !microphoneMenu.menuOpen
        onActivated: root.model.start()
    }

    Shortcut {
        sequence: "Escape"
        enabled: !microphoneMenu.menuOpen
        onActivated: root.model.close()
    }
}
