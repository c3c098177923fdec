// The statistical evaluation window: the user groups open datasets into categories (one
// CategoryPanel each), picks features and settings, and runs the comparison of the
// categories with rank tests, the ROC analysis and the distribution explorer on three tabs.
//
// Runs synchronously on the GUI thread; only the per-dataset work of a run (filter
// evaluation, summaries) is spread over threads, on filters and columns taken beforehand.
// The window keeps dataset ids, never datasets: it looks them up through the host on every
// use. Its members live in these files:
//   StatisticalEvalWindow.cpp             construction, docks, menus, reactions, categories
//   StatisticalEvalWindowValues.cpp       dataset values, common features, ID detection, pairing
//   StatisticalEvalWindowAnalysis.cpp     the test line and the comparison run
//   StatisticalEvalWindowExplanation.cpp  the explanation panel
//   StatisticalEvalWindowRoc.cpp          the ROC analysis
//   StatisticalEvalWindowDistribution.cpp the distribution explorer
//   StatisticalEvalWindowExport.cpp       the six exports
//   StatisticalEvalWindowResults.cpp      results bound to their categories, cleared on change
//   StatisticalEvalWindowSession.cpp      the session state
#pragma once

#include "app/StatisticsLimits.h"
#include "stats/RocAnalysis.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QSize>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class QwtPlot;

namespace Tervane3 {

class CategoryPanel;
class DatasetHost;
struct DatasetEntry;

class StatisticalEvalWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The categories the window is made for: each is a panel of widgets, and the comparison
    // tests every pair. "Add Category" stops there, and a saved state with more is refused.
    static constexpr int kMaxCategories = kMaxStatisticsCategories;
    // nextCategoryIndex grows by one per added category and never shrinks; a restored value
    // above this cannot come from the window.
    static constexpr int kMaxNextCategoryIndex = 1000000;

    StatisticalEvalWindow(DatasetHost* host, QWidget* parent = nullptr);

    // The size the window asks for when it opens (it opens no larger than the screen allows):
    // as large as the main window, and wide enough that the tabs get at least the width of
    // both docks together.
    QSize wantedOpeningSize() const;

    // Re-reads the categories' datasets and features (feature list, test line, warnings);
    // computes no values. Called after every main plot update and finished calculation.
    void refresh();
    void renameDataset(int datasetId, const QString& name);
    void removeDataset(int datasetId);

    // The window's state for the session file; datasets are referred to by their position
    // in the given list.
    QJsonObject toJson(const std::vector<std::unique_ptr<DatasetEntry>>& datasets) const;
    // Restores only what the window itself can reach: a state with more than kMaxCategories
    // categories is refused whole (the window stays as it was); a "nextCategoryIndex" below
    // the restored categories' count, below 2, above kMaxNextCategoryIndex or not a whole
    // number becomes max(2, count); a replicate ID that is not a whole number from 0 to
    // INT_MAX is left unset (0); a value of another type, out of range or none of a combo's
    // texts takes the default (alpha the nearer bound of its range); an entry without a
    // dataset index, with one that is negative or not in the map, or listed twice in its
    // category is left out. The map holds every dataset index of the session, with the id -1
    // for a dataset that was not opened again: its entries, and those of a dataset that is
    // gone or not loaded, are left out without a word. Each refusal and
    // replacement goes to the log and the window's status line; the same text is returned
    // (empty when all was taken). Each note is also given on its own in reportLines (when
    // given), for the load's report in the main window.
    QString restoreFromJson(const QJsonObject& state, const std::map<int, int>& sessionIndexToDatasetId,
                            QStringList* reportLines = nullptr);

    // The summary of the feature over the dataset's passing events (current summary kind);
    // NaN when the dataset is gone, has no reader or no finite value passes.
    double computeDatasetValue(int datasetId, const std::string& featureKey) const;
    // One value per replicate identifier of the category, ascending identifier (grouped by
    // replicate when an entry has a biological replicate, else by ID); identifiers without
    // a value are left out.
    std::vector<double> collectCategoryValues(int categoryIndex, const std::string& featureKey, bool useRms) const;
    // The scalar features every open dataset of every category has, ascending.
    std::vector<std::string> commonScalarFeatures() const;
    // Reads ID, BR and TR numbers from the entries' names (else their sample texts) into
    // the panels; tells how many were found.
    void autoDetectIds();
    // Every category holds entries, all with an ID above 0, and the same set of IDs.
    bool pairingIdsConsistent() const;
    bool isMatchedDesign() const;
    void updateExplanationText();

    const std::vector<CategoryPanel*>& categories() const { return categoryPanels; }
    const std::vector<QwtPlot*>& comparisonPlots() const { return analysisPlots; }
    const std::vector<QwtPlot*>& rocPlotList() const { return rocPlots; }
    const std::vector<QwtPlot*>& distributionPlotList() const { return distributionPlots; }

signals:
    // Emitted by closeEvent with the window itself; the main window then drops and deletes it.
    void windowClosed(StatisticalEvalWindow* window);

public slots:
    void onAddCategory();
    // Takes the panel out of the list and the layout at once and deletes it later (the
    // request comes from the panel's own button).
    void onDeleteCategoryPanel(CategoryPanel* panel);
    void onCategoryChanged();
    void onRunAnalysis();
    void onRunROC();
    void onRunDistribution();
    void exportPlots();
    void exportTable();
    void exportROCPlots();
    void exportROCTable();
    void exportROCData();
    void exportDistributionPlots();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    void buildMenus();
    CategoryPanel* addCategoryPanel(const QString& name, bool removable);
    void connectPanel(CategoryPanel* panel);
    void onReplicatesToggled(bool checked);
    void onDesignChanged(int index);
    void onTabChanged(int index);
    void updateAutoDetectVisibility();
    // The feature keys of the selected items, in the order the list reports them: the order
    // the user selected them in, which every rebuild of the list keeps.
    std::vector<std::string> selectedFeatureKeys() const;
    // Adds the items of these keys to the selection in this order; keys the list does not
    // offer are passed over.
    void selectFeatures(const std::vector<QString>& keys);
    // The display label of a feature from the first category whose first entry is open.
    QString featureLabel(const std::string& key) const;
    // The smallest number of distinct positive IDs held by one category (categories
    // without any ignored); 0 when none has one.
    int smallestIdCount() const;
    // The number of tests the comparison corrects for: per selected feature the two-category
    // test, or with three or more categories one test per pair. The explanation, the question
    // before a run and the result table all take it from here.
    int plannedTestCount() const;
    // The summary values of the entries of the categories (all when none are given) for the
    // features: result[i][entry][feature] for category categories[i], computed once per
    // distinct dataset; NaN where a dataset has no value.
    std::vector<std::vector<std::vector<double>>> categoryValues(const std::vector<std::string>& featureKeys,
                                                                 std::vector<int> categories = {}) const;
    void replacePlots(std::vector<QwtPlot*>& plots, QVBoxLayout* layout, std::vector<QwtPlot*> replacement);
    // The display texts of the selected features, in the order of selectedFeatureKeys.
    QStringList selectedFeatureLabels() const;
    // Save dialog with the filter list; the chosen name completed with the selected filter's
    // extension, empty when cancelled.
    QString askSaveFileName(const QString& caption, const QString& filter);
    // `saved`: the status line's text once the file is written, %1 its path.
    void exportPlotList(const std::vector<QwtPlot*>& plots, const QString& caption, double plotHeightMm,
                        const QString& saved);
    void exportTableWidget(const QTableWidget* table, const QString& caption, const QString& saved);
    // The visibility parts of the replicates and design reactions, without their runs.
    void applyIdDisplay();

    // The three kinds of results, each bound to the categories it was computed from.
    enum class ResultKind { Comparison, Roc, Distribution };
    // Per category its name and, per entry, the dataset id and (when the run used them) the
    // replicate IDs: what a run's numbers and headers depend on. Colours are left out.
    using CategoryState = std::vector<std::pair<QString, std::vector<std::array<int, 4>>>>;
    struct ResultOrigin
    {
        bool present = false;
        bool withIds = false;
        CategoryState categories;
    };
    CategoryState categoryState(bool withIds) const;
    ResultOrigin& originOf(ResultKind kind);
    // Empties the tab's table, plots and curve records; the exports then have nothing to write.
    void clearResults(ResultKind kind);
    // Records the categories the results just shown were computed from.
    void markResults(ResultKind kind, bool withIds);
    // Clears the results and shows the warning of a refused run.
    void refuseRun(ResultKind kind, const QString& title, const QString& text);
    // Clears every result whose categories are no longer those of the window and says so
    // on the status line.
    void dropResultsOfChangedCategories();

    DatasetHost* host = nullptr;
    QDockWidget* categoriesDock = nullptr;
    QVBoxLayout* categoryLayout = nullptr;
    QWidget* categoryContainer = nullptr;
    std::vector<CategoryPanel*> categoryPanels;
    QDockWidget* settingsDock = nullptr;
    QListWidget* featureList = nullptr;
    QWidget* summaryRow = nullptr;
    QComboBox* summaryCombo = nullptr;
    QWidget* designGroup = nullptr;
    QComboBox* designCombo = nullptr;
    QPushButton* autoDetectButton = nullptr;
    QCheckBox* replicatesCheck = nullptr;
    QCheckBox* connectionLinesCheck = nullptr;
    QDoubleSpinBox* alphaSpin = nullptr;
    QComboBox* correctionCombo = nullptr;
    QPushButton* runAnalysisButton = nullptr;
    QPushButton* runRocButton = nullptr;
    QPushButton* updateDistributionsButton = nullptr;
    QWidget* distributionModeRow = nullptr;
    QComboBox* distributionModeCombo = nullptr;
    QLabel* testInfoLabel = nullptr;
    QLabel* explanationLabel = nullptr;
    QTabWidget* tabs = nullptr;
    QTableWidget* resultTable = nullptr;
    QVBoxLayout* analysisPlotLayout = nullptr;
    std::vector<QwtPlot*> analysisPlots;
    QTableWidget* rocTable = nullptr;
    QVBoxLayout* rocPlotLayout = nullptr;
    std::vector<QwtPlot*> rocPlots;
    QVBoxLayout* distributionPlotLayout = nullptr;
    std::vector<QwtPlot*> distributionPlots;
    int nextCategoryIndex = 2;

    // The curves the ROC tab shows, for the curve-data export: one per plotted feature,
    // then the combination; with the classes and the kind of values they were made from.
    struct RocCurveRecord
    {
        QString label;
        RocResult roc;
    };
    std::vector<RocCurveRecord> rocCurves;
    QString rocCurveHeading;

    ResultOrigin comparisonOrigin;
    ResultOrigin rocOrigin;
    ResultOrigin distributionOrigin;
};

} // namespace Tervane3
