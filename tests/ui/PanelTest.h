#pragma once

#include "call/VoiceCallTest.h"
#include "host/VoiceDockChrome.h"
#include "ui/CallViewModel.h"
#include "ui/DesktopSettings.h"
#include "ui/VoiceHostStyle.h"

#include <QAccessible>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QSize>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::testing {

// What a screen reader finds of one element of the panel.
struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QString value;
    bool enabled = true;
    bool focusable = false;
};

// A real call on virtual time (the call tests' fakes) shown in the real panel, rendered
// offscreen with the software renderer.
class PanelTest : public VoiceCallTest {
  protected:
    static constexpr QSize kTall{360, 520};
    static constexpr QSize kShort{360, 420};

    void TearDown() override;

    // Makes the view model and the panel for the current call.
    void showPanel(QSize size = kTall);
    void resize(QSize size);
    // Runs the call's queue and the Qt loop until both are idle.
    void render();
    QImage grab();
    // Writes build/screenshots/<name>.png and returns the picture.
    QImage screenshot(const std::string& name);

    QQuickItem* item(const char* objectName) const;
    std::vector<AccessibleNode> accessibleTree() const;
    // The accessible element of the item with this object name (our identifiers).
    std::optional<AccessibleNode> accessibleWithIdentifier(const char* identifier) const;
    std::optional<AccessibleNode> accessibleNamed(const QString& name,
                                                  QAccessible::Role role) const;

    // A transcript piece of the user's.
    static nlohmann::json userDelta(const std::string& item, const std::string& text);
    static nlohmann::json userDone(const std::string& item, const std::string& transcript);
    // A square test portrait as JPEG bytes.
    static std::vector<std::uint8_t> portraitJPEG();

    ui::DesktopSettings& desktop() const;
    QString text(VoiceCopy::Key key) const {
        return QString::fromStdString(call->copy().text(key));
    }

    std::unique_ptr<ui::VoiceHostStyle> style = std::make_unique<ui::VoiceHostStyle>();
    std::unique_ptr<ui::CallViewModel> model;
    std::unique_ptr<QQuickView> view;
    int closes = 0;
};

}  // namespace voicedock::testing
