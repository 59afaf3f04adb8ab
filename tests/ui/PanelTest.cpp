/*
 * Test fixture that shows a call's panel in an offscreen QQuickView and reads it back as images
 * and as an accessibility tree. showPanel makes a view model whose close callback counts closes,
 * loads the panel with the fixture's style, and forces light colours and full motion. render must
 * follow any change: it drains the call's queue and Qt's events until layout and the glow's easing
 * have caught up, and grab and screenshot render first. Static helpers build provider transcript
 * events and a JPEG portrait.
 */
#include "ui/PanelTest.h"

#include "ui/CallPanel.h"

#include <QtQuickTest/quicktest.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <functional>

namespace voicedock::testing {

void PanelTest::TearDown() {
    // Tears down in the reverse of showPanel's creation order, view before model, and both before
    // the call they were built on.
    view.reset();
    model.reset();
    VoiceCallTest::TearDown();
}

void PanelTest::showPanel(QSize size) {
    // Drops any earlier view before its model is replaced, because that view was loaded with the
    // old model.
    view.reset();
    model = std::make_unique<ui::CallViewModel>(call, scheduler, [this] { ++closes; });
    view = std::make_unique<QQuickView>();
    view->resize(size);
    ui::loadCallPanel(*view, *model, *style);
    // A failed load ends the setup with the first QML error, before any later step touches a
    // missing root item.
    ASSERT_EQ(view->status(), QQuickView::Ready)
        << view->errors().value(0).toString().toStdString();
    // Pins the desktop to light and full motion so renders and glow widths do not follow the
    // machine's settings.
    desktop().setPrefersDark(false);
    desktop().setReduceMotion(false);
    view->show();
    render();
}

void PanelTest::resize(QSize size) {
    view->resize(size);
    render();
}

void PanelTest::render() {
    // Four passes let work that one pass starts, such as a queued call event that changes a
    // binding, run in the next pass.
    for (int pass = 0; pass < 4; ++pass) {
        settle();
        QCoreApplication::processEvents();
        // Layouts (a list's rows, a rewrapped text) run at the window's next polish, which
        // the offscreen platform schedules on a timer: processing the events due now can
        // return before it.
        if (view && QQuickTest::qIsPolishScheduled(view.get())) {
            EXPECT_TRUE(QQuickTest::qWaitForPolish(view.get()));
        }
    }
    // Let a running glow easing reach its level.
    if (auto* glow = item("speechGlow")) {
        // Compares the two levels exactly, so it waits until the easing has fully landed on the
        // target.
        EXPECT_TRUE(QTest::qWaitFor([glow] {
            return glow->property("shownLevel").toDouble() == glow->property("level").toDouble();
        }));
    }
    QCoreApplication::processEvents();
}

QImage PanelTest::grab() {
    render();
    return view->grabWindow();
}

QImage PanelTest::screenshot(const std::string& name) {
    const QImage picture = grab();
    // Creates the screenshot directory on first use; a failed save is reported, but the picture is
    // still returned.
    QDir().mkpath(QStringLiteral(VOICEDOCK_SCREENSHOT_DIR));
    const QString path =
        QStringLiteral(VOICEDOCK_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    return picture;
}

QQuickItem* PanelTest::item(const char* objectName) const {
    // Gives nullptr before showPanel, or when the panel's root item was not created.
    if (!view || !view->rootObject()) {
        return nullptr;
    }
    return view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(objectName));
}

ui::DesktopSettings& PanelTest::desktop() const {
    // Requires a loaded panel: the settings object is found among the view's children and
    // dereferenced without a check.
    return *view->findChild<ui::DesktopSettings*>();
}

namespace {

AccessibleNode nodeOf(QAccessibleInterface* node) {
    const QAccessible::State state = node->state();
    return {node->role(),
            node->text(QAccessible::Name),
            node->text(QAccessible::Description),
            node->text(QAccessible::Value),
            !state.disabled,
            state.focusable != 0};
}

}  // namespace

std::vector<AccessibleNode> PanelTest::accessibleTree() const {
    std::vector<AccessibleNode> nodes;
    // std::function lets the lambda call itself; the walk is depth-first pre-order, and an
    // invisible node drops its whole subtree.
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        if (!node || node->state().invisible != 0) {
            return;
        }
        nodes.push_back(nodeOf(node));
        for (int i = 0; i < node->childCount(); ++i) {
            visit(node->child(i));
        }
    };
    visit(QAccessible::queryAccessibleInterface(view.get()));
    return nodes;
}

std::optional<AccessibleNode> PanelTest::accessibleWithIdentifier(const char* identifier) const {
    QQuickItem* found = item(identifier);
    QAccessibleInterface* node = found ? QAccessible::queryAccessibleInterface(found) : nullptr;
    // Only the item's own invisible flag is checked, not its ancestors'.
    if (!node || node->state().invisible != 0) {
        return std::nullopt;
    }
    return nodeOf(node);
}

std::optional<AccessibleNode> PanelTest::accessibleNamed(const QString& name,
                                                         QAccessible::Role role) const {
    // Returns the first match in pre-order, so the outermost of several same-named elements wins.
    for (const auto& node : accessibleTree()) {
        if (node.name == name && node.role == role) {
            return node;
        }
    }
    return std::nullopt;
}

nlohmann::json PanelTest::userDelta(const std::string& item, const std::string& text) {
    return providerEvent("conversation.item.input_audio_transcription.delta",
                         {{"item_id", item}, {"delta", text}});
}

nlohmann::json PanelTest::userDone(const std::string& item, const std::string& transcript) {
    return providerEvent("conversation.item.input_audio_transcription.completed",
                         {{"item_id", item}, {"transcript", transcript}});
}

std::vector<std::uint8_t> PanelTest::portraitJPEG() {
    // A 240 by 300 picture: a diagonal gradient with a head ellipse and a shoulder ellipse centred
    // on the bottom edge, so only the shoulder's upper half shows.
    QImage image(240, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 240, 300);
    gradient.setColorAt(0, QColor(0xE8, 0x9F, 0x71));
    gradient.setColorAt(1, QColor(0x3D, 0x5A, 0x80));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0xF4, 0xD3, 0xB5));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(120, 120), 55, 65);
    painter.drawEllipse(QPointF(120, 300), 100, 90);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saves as JPEG at quality 85 into an in-memory buffer, then copies the bytes out.
    image.save(&buffer, "JPEG", 85);
    return {bytes.begin(), bytes.end()};
}

}  // namespace voicedock::testing
