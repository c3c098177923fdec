// The About dialog and the licence folder: the search rule, the dialog with and without the
// folder, each link opening its document, and the warnings for missing files.
#include "app/Log.h"
#include "app/ScriptedPrompts.h"
#include "services/AboutDialog.h"
#include "support/LicenseFolder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#ifndef TERVANE3_TEST_LICENSES_DIR
#error "The test needs the licence folder of the source tree"
#endif

namespace Tervane3 {
namespace {

// Path of the licence folder in the source tree, fixed at build time by
// TERVANE3_TEST_LICENSES_DIR; the #error above stops the build when the macro is not defined.
const QString sourceLicenses = QStringLiteral(TERVANE3_TEST_LICENSES_DIR);

// The licence texts of the source tree beside the test executable while it lives.
class LicenseFolderBesideProgram : public Test::LicenseFolderBesideProgram {
public:
    // Binds the base to the source-tree folder so each test sets up the folder with one
    // declaration; tests then read the base's ok and path members before relying on it.
    LicenseFolderBesideProgram()
        : Test::LicenseFolderBesideProgram(sourceLicenses)
    {
    }
};

// Collects the href values of the label's rich text in the order they appear; for example, text
// holding two anchors gives two entries, and text with no anchor gives an empty list.
QStringList linksOf(const QLabel* label)
{
    QStringList links;
    // Group 1 is the value between double quotes; because of [^"]+, an empty href="" or a
    // single-quoted href is not collected.
    const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
    auto it = href.globalMatch(label->text());
    while (it.hasNext())
        links << it.next().captured(1);
    return links;
}

// Every address goes through the prompts, which record it and open nothing.
class AboutDialogTest : public ::testing::Test {
protected:
    // Keeps only the Url-kind calls from the prompt record, in call order, so a test sees exactly
    // which addresses the dialog tried to open.
    QStringList openedUrls() const
    {
        QStringList urls;
        for (const ScriptedPrompts::Call& call : prompts->calls())
            if (call.kind == ScriptedPrompts::Kind::Url)
                urls << call.text;
        return urls;
    }

    // As a fixture member it is built before each test body and destroyed after it; tests use it
    // through -> to count, clear, script answers and read the last call.
    ScriptedPromptsGuard prompts;
};

// Each case builds a fresh tree under its own temporary root and searches from root/bin, so the
// cases cannot see each other's folders.
TEST(LicensesDir, SearchRuleTable)
{
    struct Case {
        const char* name;
        QStringList dirs;     // created below the temporary root
        QStringList files;    // created as plain files
        // An empty string here becomes an empty QString below, meaning the search must find
        // nothing.
        const char* expected; // relative to the root, "" for none
    };
    const Case cases[] = {
        {"none", {}, {}, ""},
        {"beside the program", {"bin/licenses"}, {}, "bin/licenses"},
        {"shared folder, cleaned", {"bin", "share/tervane3/licenses"}, {},
            "share/tervane3/licenses"},
        {"beside the program wins", {"bin/licenses", "share/tervane3/licenses"}, {},
            "bin/licenses"},
        {"a file named licenses is no folder", {"bin", "share/tervane3/licenses"}, {"bin/licenses"},
            "share/tervane3/licenses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // bin is made in every case, even "none", so the program folder always exists and only the
        // licence folder varies.
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        for (const QString& d : c.dirs)
            ASSERT_TRUE(QDir(root.path()).mkpath(d));
        for (const QString& f : c.files) {
            // Opening for writing creates an empty regular file, which QFile closes when it goes
            // out of scope.
            QFile file(root.filePath(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString found = findLicensesDir(root.filePath(QStringLiteral("bin")));
        // Only the first character is tested: "bin/licenses" becomes the cleaned absolute
        // root/bin/licenses, and "" becomes a null QString.
        const QString expected = *c.expected
            ? QDir::cleanPath(root.filePath(QString::fromUtf8(c.expected)))
            : QString();
        EXPECT_EQ(found, expected);
        // The shared folder is reached from bin through its parent, so this rejects a result that
        // equals the expected path only before cleaning.
        EXPECT_FALSE(found.contains(QStringLiteral("..")));
    }
}

TEST_F(AboutDialogTest, TextsWithoutLicenseFolder)
{
    // The no-argument search must come back empty; otherwise the dialog would show links, and the
    // test stops with this message instead of failing further down.
    ASSERT_TRUE(findLicensesDir().isEmpty()) << "a licence folder lies beside the test program";
    AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Tervane3"));
    EXPECT_TRUE(dialog.isModal());
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("aboutTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(),
        QStringLiteral("<div style='font-size:18px; font-weight:bold;'>Tervane3 v3.2.97</div>"));
    auto* built = dialog.findChild<QLabel*>(QStringLiteral("aboutBuiltWith"));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->text(),
        QStringLiteral("Built with Qt%1, QWT, HDF5, OpenCV, Armadillo.").arg(QT_VERSION_MAJOR));
    // The purpose line is found by scanning every label for the exact text, since it is not looked
    // up by object name.
    bool purposeShown = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        purposeShown |= label->text()
            == QStringLiteral("Data analysis and visualization tool for Quorvantelis RT-DC data.");
    EXPECT_TRUE(purposeShown);

    auto* links = dialog.findChild<QLabel*>(QStringLiteral("aboutLicenseLinks"));
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(
        links->text(), QStringLiteral("<i>License files are not bundled with this build.</i>"));
    EXPECT_TRUE(linksOf(links).isEmpty());

    // A link arriving anyway warns that the files are missing.
    dialog.onLinkActivated(QStringLiteral("app:license-en"));
    ASSERT_EQ(prompts->count(ScriptedPrompts::Kind::Message), 1);
    EXPECT_EQ(prompts->last()->title, QStringLiteral("About"));
    EXPECT_EQ(
        prompts->last()->text, QStringLiteral("License files are not available in this build."));
    EXPECT_TRUE(openedUrls().isEmpty());

    // Close rejects.
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Close)->click();
    // Close is expected to end the dialog with Rejected rather than Accepted.
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
}

TEST_F(AboutDialogTest, EveryLinkOpensItsDocument)
{
    // The folder must be the one the no-argument search finds, so every link checked below
    // resolves into this folder.
    LicenseFolderBesideProgram folder;
    ASSERT_TRUE(folder.ok);
    ASSERT_EQ(findLicensesDir(), folder.path);

    AboutDialog dialog;
    auto* links = dialog.findChild<QLabel*>(QStringLiteral("aboutLicenseLinks"));
    ASSERT_NE(links, nullptr);
    // With external opening off, the label only emits linkActivated, leaving the dialog to map the
    // app: links to files.
    EXPECT_FALSE(links->openExternalLinks());
    EXPECT_TRUE(
        links->text().contains(QStringLiteral("Open third-party license texts folder\u2026")));
    const QStringList expectedLinks = {QStringLiteral("app:license-en"),
        QStringLiteral("app:license-de"), QStringLiteral("app:notice-en"),
        QStringLiteral("app:notice-de"), QStringLiteral("app:thirdparty-folder")};
    // The order is checked exactly because targets below is matched to these links by index.
    ASSERT_EQ(linksOf(links), expectedLinks);

    // The last target is a folder, not a document, which the loop checks differently.
    const QStringList targets = {QStringLiteral("Software License Agreement.md"),
        QStringLiteral("Softwarelizenzvereinbarung.md"),
        QStringLiteral("(EN) Tervane 3THIRD PARTY SOFTWARE NOTICES.md"),
        QStringLiteral("(DE) Tervane 3 THIRD PARTY SOFTWARE NOTICES.md"),
        QStringLiteral("third party licenses")};
    for (int i = 0; i < expectedLinks.size(); ++i) {
        SCOPED_TRACE(expectedLinks.at(i).toStdString());
        // Clearing the record ensures openedUrls sees only the call caused by this link.
        prompts->clear();
        // Emitting the label's signal, as a click would, also exercises the connection from label
        // to dialog, not only the handler.
        emit links->linkActivated(expectedLinks.at(i));
        ASSERT_EQ(openedUrls().size(), 1);
        // The address must be a local-file URL whose path is the folder path, a slash and the
        // document name.
        const QString path = QUrl(openedUrls().at(0)).toLocalFile();
        EXPECT_EQ(path, folder.path + QLatin1Char('/') + targets.at(i));
        // The shipped document exists and says something.
        const QFileInfo info(path);
        // The folder link must hold at least six files, and each document must be larger than 500
        // bytes.
        if (info.isDir()) {
            EXPECT_GE(QDir(path).entryList(QDir::Files).size(), 6);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_GT(file.size(), 500);
        }
    }
    // Across all five links no message box may appear.
    EXPECT_EQ(prompts->count(ScriptedPrompts::Kind::Message), 0);

    // Any other address goes out unchanged.
    prompts->clear();
    // An address without the app: prefix reaches the opener exactly as given.
    dialog.onLinkActivated(QStringLiteral("https://example.org/page"));
    EXPECT_EQ(openedUrls(), QStringList{QStringLiteral("https://example.org/page")});
}

// Each case makes the open fail; the warning must name the local path for app: links and the
// address itself otherwise.
TEST_F(AboutDialogTest, FailedOpenSaysWhat)
{
    LicenseFolderBesideProgram folder;
    ASSERT_TRUE(folder.ok);
    AboutDialog dialog;
    struct Case {
        const char* link;
        QString named; // what "Could not open:" names
    };
    const Case cases[] = {
        {"app:license-en", folder.path + QStringLiteral("/Software License Agreement.md")},
        {"app:thirdparty-folder", folder.path + QStringLiteral("/third party licenses")},
        {"https://example.org/page", QStringLiteral("https://example.org/page")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        prompts->clear();
        // The failing answer is scripted anew after each clear, so every case starts from the same
        // state.
        prompts->answerUrl(false);
        dialog.onLinkActivated(QString::fromUtf8(c.link));
        // The open is still tried once before the warning appears.
        ASSERT_EQ(openedUrls().size(), 1);
        ASSERT_EQ(prompts->count(ScriptedPrompts::Kind::Message), 1);
        EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
        EXPECT_EQ(prompts->last()->title, QStringLiteral("About"));
        EXPECT_EQ(prompts->last()->text, QStringLiteral("Could not open:\n") + c.named);
    }
}

TEST_F(AboutDialogTest, MissingDocumentWarnsWithFullPath)
{
    LicenseFolderBesideProgram folder;
    ASSERT_TRUE(folder.ok);
    const QString german = folder.path + QStringLiteral("/Softwarelizenzvereinbarung.md");
    // The document is removed before the dialog is built; the test then shows the check happens
    // when the link is activated.
    ASSERT_TRUE(QFile::remove(german));

    AboutDialog dialog;
    dialog.onLinkActivated(QStringLiteral("app:license-de"));
    // Nothing is opened for a missing document; only the warning appears.
    EXPECT_TRUE(openedUrls().isEmpty());
    ASSERT_EQ(prompts->count(ScriptedPrompts::Kind::Message), 1);
    EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
    EXPECT_EQ(prompts->last()->title, QStringLiteral("About"));
    EXPECT_EQ(prompts->last()->text,
        QStringLiteral("Could not find:\n") + german
            + QStringLiteral(
                "\n\nThe licenses folder is shipped alongside the application; this build "
                "appears to be missing it."));
    // The warning's parent is the About dialog itself.
    EXPECT_EQ(prompts->last()->parent, &dialog);

    // The other documents still open.
    prompts->clear();
    // Only the removed document is refused, which shows the existence check is made per link, not
    // once for the folder.
    dialog.onLinkActivated(QStringLiteral("app:license-en"));
    EXPECT_EQ(openedUrls().size(), 1);
}

// The dialog names the folder of this run's log: after start-up with a program folder that
// takes no file, the user's data folder.
TEST_F(AboutDialogTest, ShowsWhereTheLogGoes)
{
    {
        // Scoped so this first dialog is destroyed before logging is set up in the same test.
        AboutDialog before;
        EXPECT_EQ(before.findChild<QLabel*>(QStringLiteral("aboutFolders"))->text(),
                  QStringLiteral("Log files: not written to a file"));
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file named install stops install/bin from being created, so the program folder can
    // take no log file and the fallback is used.
    QFile plain(dir.filePath(QStringLiteral("install")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString fallback = dir.filePath(QStringLiteral("data"));
    initLogging(dir.filePath(QStringLiteral("install/bin")), fallback);
    AboutDialog dialog;
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("aboutFolders"))->text(),
              QStringLiteral("Log files: ") + QDir::toNativeSeparators(QFileInfo(fallback).absoluteFilePath()));
}

// Regression: with neither the program's folder nor the user's data folder taking a file,
// the dialog named the data folder, where no log was (and which did not exist); the log now
// says that it is not written to a file and which folders took none.
TEST_F(AboutDialogTest, SaysTheLogIsNotWrittenWhenNoFolderTakesIt)
{
    // Both candidate folders lie under the plain file install, so neither can be created.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Folders below a plain file cannot be made, not even by root.
    QFile plain(dir.filePath(QStringLiteral("install")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString program = dir.filePath(QStringLiteral("install/bin"));
    const QString data = dir.filePath(QStringLiteral("install/data"));
    {
        // Qt warnings are captured only while this object lives; exactly one must come from
        // initLogging.
        Tervane3::Test::ExpectQtWarnings expected;
        initLogging(program, data);
        EXPECT_EQ(expected.count(), 1);
        EXPECT_EQ(expected.lastMessage(),
                  QString(QStringLiteral("The log is not written to a file: no file can be created in ")
                          + QDir::toNativeSeparators(program) + QStringLiteral(" or ")
                          + QDir::toNativeSeparators(data))
                      .toStdString());
    }
    // No log file path is kept, yet the in-memory log still holds the warning with its "[WARN ] "
    // prefix.
    EXPECT_TRUE(logFilePath().isEmpty());
    EXPECT_TRUE(recentLogText().contains(
        QStringLiteral("[WARN ] The log is not written to a file: no file can be created in ")));
    // The failed attempt must not leave the data folder behind.
    EXPECT_FALSE(QFileInfo::exists(data));
    AboutDialog dialog;
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("aboutFolders"))->text().toStdString(),
              "Log files: not written to a file");
}

} // namespace
} // namespace Tervane3

