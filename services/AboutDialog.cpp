// About dialog and the licence-folder look-up.
#include "services/AboutDialog.h"

#include "app/Log.h"
#include "app/Prompts.h"
#include "services/UpdateChecker.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace Tervane3 {

namespace {

// Links a user reaches with the keyboard: Tab into the label marks its first link (Shift+Tab
// its last), Tab moves on from link to link, Enter opens the marked one as a click does. A
// text without links is no Tab stop.
class KeyboardLinks : public QLabel
{
public:
    // Rich text is needed so that the anchors in the HTML become links at all.
    KeyboardLinks() { setTextFormat(Qt::RichText); }

    // Sets the shown text, then parses the same HTML in a separate document and records each
    // anchor's start and length in text order, so focusInEvent can select one without asking the
    // label.
    void setLinksText(const QString& html)
    {
        setText(html);
        // Where the links lie in the text (the positions the label selects by).
        QTextDocument document;
        document.setHtml(html);
        links.clear();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || !fragment.charFormat().isAnchor())
                    continue;
                // Adjacent anchor fragments are joined into one span: a fragment at 10 of length 4
                // followed by one at 14 of length 3 gives the single span (10, 7).
                if (!links.empty() && links.back().first + links.back().second == fragment.position())
                    links.back().second += fragment.length(); // one link over several formats
                else
                    links.emplace_back(fragment.position(), fragment.length());
            }
        }
        // The flags depend on the scan above and are reset on every call, so a later text without
        // links also drops the keyboard access set for an earlier one.
        setTextInteractionFlags(links.empty() ? Qt::NoTextInteraction
                                              : Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // The base handler runs first, and the selection is set after it.
        QLabel::focusInEvent(event);
        // Only Tab and Shift+Tab mark a link; focus gained by a click or any other reason leaves
        // the selection alone.
        const bool forward = event->reason() == Qt::TabFocusReason;
        if (links.empty() || (!forward && event->reason() != Qt::BacktabFocusReason))
            return;
        const std::pair<int, int>& marked = forward ? links.front() : links.back();
        setSelection(marked.first, marked.second);
    }

private:
    // Positions are character offsets in the parsed document; the list is empty when the text has
    // no anchor.
    std::vector<std::pair<int, int>> links; // start and length of each link
};

} // namespace

// Tries the folder beside the executable first, then a share folder one level up, and returns the
// first that exists as a directory. It returns an empty string when neither exists.
QString findLicensesDir(const QString& applicationDir)
{
    const QStringList candidates = {
        applicationDir + QStringLiteral("/licenses"),
        applicationDir + QStringLiteral("/../share/tervane3/licenses"),
    };
    for (const QString& candidate : candidates) {
        // cleanPath removes the "..": "/opt/t/bin/../share/tervane3/licenses" becomes
        // "/opt/t/share/tervane3/licenses", so callers get a path without the parent step.
        const QString cleaned = QDir::cleanPath(candidate);
        if (QFileInfo(cleaned).isDir())
            return cleaned;
    }
    return QString();
}

QString findLicensesDir()
{
    // Uses the running executable's folder as the base.
    return findLicensesDir(QCoreApplication::applicationDirPath());
}

// Maps an "app:" link to a file or folder name relative to the licences folder; any other link
// gives an empty string, which onLinkActivated takes as "not a licence link".
QString licenseLinkTarget(const QString& link)
{
    struct Entry {
        const char* link;
        const char* target;
    };
    // The document names are fixed: installers and older packages ship them this way,
    // including the missing blank in the English notices' name.
    static const Entry entries[] = {
        {"app:license-en", "Software License Agreement.md"},
        {"app:license-de", "Softwarelizenzvereinbarung.md"},
        {"app:notice-en", "(EN) Tervane 3THIRD PARTY SOFTWARE NOTICES.md"},
        {"app:notice-de", "(DE) Tervane 3 THIRD PARTY SOFTWARE NOTICES.md"},
        {"app:thirdparty-folder", "third party licenses"},
    };
    for (const Entry& entry : entries) {
        // Exact, case-sensitive match against the whole link.
        if (link == QLatin1String(entry.link))
            return QString::fromUtf8(entry.target);
    }
    return QString();
}

void openLicenseDocument(QWidget* parent, const QString& path)
{
    const QString title = QCoreApplication::translate("AboutDialog", "About");
    // Existence is checked first, so a missing file gets its own message naming the path instead
    // of a bare open failure.
    if (!QFileInfo::exists(path)) {
        prompts().warning(parent, title,
            QCoreApplication::translate("AboutDialog", "Could not find:\n") + path
                + QCoreApplication::translate("AboutDialog",
                    "\n\nThe licenses folder is shipped alongside the application; this build "
                    "appears to be missing it."));
        return;
    }
    // A false return from openUrl leads to a second, shorter warning with the same path.
    if (!prompts().openUrl(QUrl::fromLocalFile(path)))
        prompts().warning(
            parent, title, QCoreApplication::translate("AboutDialog", "Could not open:\n") + path);
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("About Tervane3"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(10);

    auto* title = new QLabel(
        QStringLiteral("<div style='font-size:18px; font-weight:bold;'>Tervane3 v%1</div>")
            .arg(UpdateChecker::currentVersion()));
    title->setObjectName(QStringLiteral("aboutTitle"));
    title->setTextFormat(Qt::RichText);
    layout->addWidget(title);

    auto* purpose
        = new QLabel(tr("Data analysis and visualization tool for Quorvantelis RT-DC data."));
    purpose->setWordWrap(true);
    layout->addWidget(purpose);

    // The Qt major version is the one this build links, not a fixed name.
    const QStringList libraries
        = {QStringLiteral("Qt%1").arg(QT_VERSION_MAJOR), QStringLiteral("QWT"),
            QStringLiteral("HDF5"), QStringLiteral("OpenCV"), QStringLiteral("Armadillo")};
    auto* builtWith = new QLabel(tr("Built with %1.").arg(libraries.join(QStringLiteral(", "))));
    builtWith->setObjectName(QStringLiteral("aboutBuiltWith"));
    builtWith->setWordWrap(true);
    layout->addWidget(builtWith);

    // Where this run's log goes: beside the program, or the user's data folder when the
    // program's folder takes no file (a read-only install).
    const QString logs = logFolder();
    // An empty log folder means no file is written, and the label says so instead of showing an
    // empty path.
    auto* folders = new QLabel(tr("Log files: %1")
                                   .arg(logs.isEmpty() ? tr("not written to a file")
                                                       : QDir::toNativeSeparators(logs)));
    folders->setObjectName(QStringLiteral("aboutFolders"));
    // Plain text, so characters in the path are never read as markup.
    folders->setTextFormat(Qt::PlainText);
    folders->setWordWrap(true);
    folders->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(folders);

    layout->addSpacing(4);

    auto* links = new KeyboardLinks;
    links->setObjectName(QStringLiteral("aboutLicenseLinks"));
    links->setWordWrap(true);
    // With external opening off, every activation, including the "app:" scheme, reaches
    // onLinkActivated.
    links->setOpenExternalLinks(false);
    // The folder is looked up once here: without it the label gets a note with no anchors, which
    // leaves it no Tab stop.
    if (!findLicensesDir().isEmpty()) {
        links->setLinksText(QStringLiteral(
            "<b>License:</b> <a href=\"app:license-en\">English</a> &middot; "
            "<a href=\"app:license-de\">Deutsch</a><br>"
            "<b>Third-party notices:</b> <a href=\"app:notice-en\">English</a> &middot; "
            "<a href=\"app:notice-de\">Deutsch</a><br>"
            "<a href=\"app:thirdparty-folder\">Open third-party license texts folder\u2026</a>"));
    } else {
        links->setLinksText(tr("<i>License files are not bundled with this build.</i>"));
    }
    connect(links, &QLabel::linkActivated, this, &AboutDialog::onLinkActivated);
    layout->addWidget(links);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button emits rejected, which closes the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void AboutDialog::onLinkActivated(const QString& link)
{
    // The folder is looked up again at click time, so a folder removed after the dialog opened
    // gives a warning rather than a broken path.
    const QString dir = findLicensesDir();
    if (dir.isEmpty()) {
        prompts().warning(this, tr("About"), tr("License files are not available in this build."));
        return;
    }
    const QString target = licenseLinkTarget(link);
    if (!target.isEmpty()) {
        // Known links resolve inside the licences folder; the folder entry opens the third-party
        // texts directory itself.
        openLicenseDocument(this, QDir(dir).filePath(target));
        return;
    }
    // Any link not in the table is handed on unchanged as a URL.
    if (!prompts().openUrl(QUrl(link)))
        prompts().warning(this, tr("About"), tr("Could not open:\n") + link);
}

} // namespace Tervane3
