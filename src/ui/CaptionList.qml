import QtQuick
import QtQuick.Controls.Basic
import VoiceDock.Ui

// The caption history: keeps to the newest text while the reader is at the end, and offers a
// jump back to it once they scroll back.
Item {
    id: root

    required property CaptionListModel captions
    required property string latestLabel
    required property color ink
    required property color secondary
    required property color fill
    required property color signal
    required property color canvas
    readonly property bool following: follow.following
    // The list counts as shown once it has its height.
    property bool appeared: false

    objectName: "captionList"

    function measure() {
        if (list.height <= 0)
            return
        if (!appeared) {
            appeared = true
            if (follow.appeared(list.height))
                scrollToEnd()
        } else if (follow.viewportResized(list.height)) {
            scrollToEnd()
        }
    }
    // Puts the end marker at the bottom edge of the visible area; the padding under it stays
    // below.
    function scrollToEnd() {
        list.positionViewAtEnd()
        if (list.footerItem) {
            const markerBottom = list.footerItem.y + list.spacing + 1
            list.contentY = Math.max(list.originY, markerBottom - list.height)
        }
    }
    function reportBounds() {
        if (!appeared)
            return
        const top = list.originY - list.contentY
        follow.boundsReported(top, top + list.contentHeight)
    }
    // After the content's size changed: kept at the end while following, then reported.
    function contentResized() {
        if (follow.following)
            scrollToEnd()
        reportBounds()
    }

    CaptionFollowing {
        id: follow
    }

    ListView {
        id: list
        objectName: "captionListView"
        anchors.fill: parent
        clip: true
        spacing: 14
        model: root.captions
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "captionScrollBar"
            policy: ScrollBar.AsNeeded
            // The handle in the panel's colours, in either scheme.
            palette.mid: root.secondary
            palette.dark: root.ink
        }

        delegate: Item {
            id: row
            required property string speaker
            required property string text
            required property bool isFinal
            required property bool isLatest
            width: list.width
            implicitHeight: caption.implicitHeight

            CaptionRow {
                id: caption
                anchors.left: parent.left
                anchors.leftMargin: 20
                width: Math.min(590, list.width - 40)
                speaker: row.speaker
                text: row.text
                isFinal: row.isFinal
                isLatest: row.isLatest
                ink: root.ink
                secondary: root.secondary
                fill: root.fill
            }
        }

        // The end marker and the list's bottom padding.
        footer: Item {
            width: list.width
            height: 1 + 18 + list.spacing
            Item {
                objectName: "captionEnd"
                y: list.spacing
                width: 1
                height: 1
            }
        }

        // Bounds are reported after every layout: when the content moves, when its height
        // changes (rows built lazily, text rewrapped; kept at the end first while following),
        // and when the visible area is resized.
        onContentYChanged: root.reportBounds()
        onContentHeightChanged: {
            if (root.appeared)
                Qt.callLater(root.contentResized)
        }
        onHeightChanged: {
            root.measure()
            root.reportBounds()
        }
        Component.onCompleted: root.measure()
    }

    Connections {
        target: root.captions
        function onLastCaptionRevised() {
            if (follow.lastCaptionRevised())
                root.scrollToEnd()
        }
    }

    Button {
        id: jump
        objectName: "jumpToLatest"
        visible: !follow.following
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 9
        text: root.latestLabel
        icon.name: CallRules.icon("arrow.down")
        icon.color: root.canvas
        icon.width: 14
        icon.height: 14
        palette.buttonText: root.canvas
        font.pixelSize: 13
        font.weight: Font.DemiBold
        leftPadding: 14
        rightPadding: 14
        topPadding: 7
        bottomPadding: 7
        opacity: pressed ? 0.72 : 1.0
        background: Rectangle {
            radius: height / 2
            color: root.signal
        }
        Accessible.name: text
        onClicked: {
            if (follow.jumpPressed())
                root.scrollToEnd()
        }
    }
}
