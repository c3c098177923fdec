// Filters for the warnings the offscreen platform prints for what it cannot do (a shown
// window's size limits, raising popups), for widget tests that show windows.
#pragma once

#include <QString>
#include <QtGlobal>

namespace Tervane3::Test {

// Drops the warnings the offscreen platform prints for what it cannot do; every other
// message goes on to the test's handler. Each message list is a filter of its own, so two
// can be installed at once (nested).
template<typename Messages>
class QuietOffscreen
{
public:
    // Instances of one kind nest (two windows' environments at once): only the outermost
    // installs and restores, or the filter would hand messages on to itself for ever.
    QuietOffscreen()
    {
        if (depth()++ == 0)
            previous() = qInstallMessageHandler(&filter);
    }
    ~QuietOffscreen()
    {
        if (--depth() == 0)
            qInstallMessageHandler(previous());
    }
    QuietOffscreen(const QuietOffscreen&) = delete;
    QuietOffscreen& operator=(const QuietOffscreen&) = delete;

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static int& depth()
    {
        static int count = 0;
        return count;
    }
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg) {
            for (const char* text : Messages::texts) {
                if (message == QLatin1String(text))
                    return;
            }
        }
        if (previous())
            previous()(type, context, message);
    }
};

// A shown top-level window changes its size limits.
struct OffscreenSizeHintMessages
{
    static constexpr const char* texts[] = {"This plugin does not support propagateSizeHints()"};
};
// A popup menu is raised and grabs keyboard and mouse.
struct OffscreenPopupMessages
{
    static constexpr const char* texts[] = {"This plugin does not support raise()",
                                            "This plugin does not support grabbing the keyboard",
                                            "This plugin does not support grabbing the mouse"};
};
using QuietOffscreenSizeHints = QuietOffscreen<OffscreenSizeHintMessages>;
using QuietOffscreenPopups = QuietOffscreen<OffscreenPopupMessages>;

} // namespace Tervane3::Test
