/*
 * Checks, in child processes whose output is captured, that once installDiagnostics is in place,
 * GStreamer, GLib and Qt messages reach the output only while the voicedock.toolkit category is
 * enabled. When it is enabled, each message arrives as a line stamped with that category and a
 * bracketed source. talk emits one message of each kind, and the two tests run it with the
 * category off and then on.
 */
#include "app/Diagnostics.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <gst/gst.h>
#include <unistd.h>

#include <QLoggingCategory>

#include <string>

namespace voicedock::testing {
namespace {

// What the libraries say in a child process whose standard output and error are `outputFd`,
// with the diagnostics installed and the toolkit category on or off.
int talk(int outputFd, bool toolkit) {
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(outputFd, STDERR_FILENO);
    // Installed before any library is initialised or logs, so every message below goes through it.
    installDiagnostics();
    // An empty rule string leaves the toolkit category at its default, which the quiet test
    // requires to be off.
    QLoggingCategory::setFilterRules(toolkit ? "voicedock.toolkit=true" : "");
    gst_init(nullptr, nullptr);
    // Lowers the default threshold so the WARNING-level log from the new category is not dropped
    // by GStreamer's level check.
    gst_debug_set_default_threshold(GST_LEVEL_WARNING);
    // A fresh category with no colour flags; its name, voicedocktest, appears inside the stamped
    // line.
    GstDebugCategory* category = _gst_debug_category_new("voicedocktest", 0, "a test's");
    gst_debug_log(category, GST_LEVEL_WARNING, __FILE__, "talk", __LINE__, nullptr, "%s",
                  "gstreamer warns");
    g_warning("glib warns");
    g_print("glib prints\n");
    g_printerr("glib prints an error\n");
    qWarning("qt warns");
    return 0;
}

TEST(Diagnostics, TheLibrariesSayNothingUnlessTheToolkitCategoryIsOn) {
    const ProgramResult quiet = runInChild([](int fd) { return talk(fd, false); });
    EXPECT_EQ(quiet.status, 0);
    // Empty output: not even g_print's plain text may reach the shared descriptor.
    EXPECT_EQ(quiet.output, "");
}

TEST(Diagnostics, TheLibrariesMessagesComeAsStampedToolkitLines) {
    const ProgramResult said = runInChild([](int fd) { return talk(fd, true); });
    EXPECT_EQ(said.status, 0);
    // Each expected line starts with a space because something is stamped before the category
    // name; order between libraries is not checked.
    for (const char* expected :
         {" voicedock.toolkit: [gstreamer voicedocktest WARN] gstreamer warns\n",
          " voicedock.toolkit: [glib] glib warns\n", " voicedock.toolkit: [glib] glib prints\n",
          " voicedock.toolkit: [glib] glib prints an error\n",
          " voicedock.toolkit: [qt] qt warns\n"}) {
        // On failure, prints the missing line followed by the whole output.
        EXPECT_NE(said.output.find(expected), std::string::npos) << expected << said.output;
    }
}

}  // namespace
}  // namespace voicedock::testing
