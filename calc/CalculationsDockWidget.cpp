// The calculations panel's frame: page selector, stacked pages, the shared progress bar with
// its Cancel button, the request buttons' setters, and the two small expert pages (Fourier
// deformation, image features). The other pages are built in their own files.
#include "calc/CalculationsDockWidget.h"

#include "app/DatasetEntry.h"
#include "app/ElidingComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace Tervane3 {

namespace {

// The shared progress bar; whoever shows or hides it (the main window's launcher, the
// dimension-reduction flows) shows or hides the Cancel button with it, and a new run's bar
// brings the button back enabled.
class ProgressBarWithCancel : public QProgressBar
{
public:
    // Keeps the Cancel button so that every show or hide of the bar also shows or hides the
    // button; the pointer is not owned here, as the dock widget parents the button.
    ProgressBarWithCancel(QPushButton* cancelButton, QWidget* parent)
        : QProgressBar(parent)
        , cancel(cancelButton)
    {
    }

    // show() and hide() both go through this virtual, so overriding it alone catches every caller
    // that shows or hides the bar.
    void setVisible(bool visible) override
    {
        QProgressBar::setVisible(visible);
        // Re-enables the button that a click on Cancel disabled, so each run that shows the bar
        // gets one fresh cancel request.
        if (visible)
            cancel->setEnabled(true);
        cancel->setVisible(visible);
    }

private:
    QPushButton* cancel;
};

} // namespace

// Builds the selector and the pages first, then the progress row beneath them; the build functions
// also create the buttons and check boxes that the setters and getters below use.
CalculationsDockWidget::CalculationsDockWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    pageSelector = new ElidingComboBox(this);
    pageSelector->setObjectName(QStringLiteral("calcPageSelector"));
    pages = new QStackedWidget(this);
    layout->addWidget(pageSelector);
    layout->addWidget(pages, 1);

    // Pages in selector order (the order of CalculationPage); the selector's row i shows page i.
    struct Row
    {
        QString text;
        QWidget* page;
        const char* resultName;
    };
    // Elements are initialized in listed order, so the build functions run top to bottom, and the
    // index of each row matches its CalculationPage value.
    const Row rows[] = {
        {QStringLiteral("Young's Modulus"), buildEmodulusPage(), "emodulusRunResult"},
        {QStringLiteral("Crosstalk Compensation"), buildCrosstalkPage(), "crosstalkRunResult"},
        {QStringLiteral("FL Refinement"), buildRefinementPage(), "refinementRunResult"},
        {QStringLiteral("Deformation from Fourier Decomposition"), buildFourierPage(), "fourierRunResult"},
        {QStringLiteral("Image Feature Extraction"), buildImageFeaturesPage(), "imageFeaturesRunResult"},
        {QStringLiteral("Dimension Reduction"), buildDimRedPage(), "dimRedRunResult"},
    };
    // A selector item, a stacked page and a run-result line are appended in step, so index i means
    // the same page in all three; showRunResult depends on this when it casts the enum to an
    // index.
    for (const Row& row : rows) {
        pageSelector->addItem(row.text);
        pages->addWidget(row.page);
        runResultLines.push_back(addRunResultLine(row.page, row.resultName));
    }
    // Switching the page only follows the selector's index, so both must stay in the same order.
    connect(pageSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), pages,
            &QStackedWidget::setCurrentIndex);

    // The bar and its Cancel button: hidden until a calculation starts.
    auto* progressRow = new QHBoxLayout;
    // The button is created before the bar because the bar's constructor needs its pointer.
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    progress = new ProgressBarWithCancel(cancelButton, this);
    progress->setObjectName(QStringLiteral("calcProgressBar"));
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(true);
    cancelButton->setObjectName(QStringLiteral("cancelCalculationButton"));
    cancelButton->setToolTip(QStringLiteral("Stop the calculation. The dataset in work keeps what it had; "
                                            "datasets already done keep their results."));
    progressRow->addWidget(progress, 1);
    progressRow->addWidget(cancelButton);
    layout->addLayout(progressRow);
    // Through the override, this hides the Cancel button as well, so neither shows until a
    // calculation starts.
    progress->hide();
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        // One request per run: the button comes back with the next run's bar.
        cancelButton->setEnabled(false);
        emit cancelCalculation();
    });
}

CalculationsDockWidget::~CalculationsDockWidget() = default;

// Request buttons start disabled, and only the main window's enable setters turn them on.
QPushButton* CalculationsDockWidget::makeButton(const QString& text, const char* name)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setEnabled(false);
    return button;
}

QCheckBox* CalculationsDockWidget::makeApplyToAllBox(const char* name)
{
    auto* box = new QCheckBox(QStringLiteral("Apply to All Datasets"), this);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// A spacing below 0 keeps the style's default; the image-features page passes 4.
QWidget* CalculationsDockWidget::makePage(const QString& text, const std::vector<QWidget*>& widgets, int spacing)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    if (!text.isEmpty()) {
        auto* label = new QLabel(text, page);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: gray; font-size: 10px;"));
        layout->addWidget(label);
    }
    for (QWidget* w : widgets) {
        // Reparents widgets that were created with the dock as parent, so the page now owns them.
        w->setParent(page);
        layout->addWidget(w);
    }
    // This trailing stretch is the spacer that addRunResultLine looks for, so the result line
    // lands below the controls.
    layout->addStretch();
    return page;
}

// For a box layout, the line is inserted before a closing spacer. For a form layout, it is
// appended as a full-width row. Under any other layout it is only parented to the page and is
// never laid out.
QLabel* CalculationsDockWidget::addRunResultLine(QWidget* page, const char* name)
{
    auto* line = new QLabel(page);
    line->setObjectName(QString::fromLatin1(name));
    // It names datasets, which are text.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->hide();
    if (auto* box = qobject_cast<QBoxLayout*>(page->layout())) {
        // Above the page's closing stretch, so that it stays under the controls.
        int at = box->count();
        if (at > 0 && box->itemAt(at - 1)->spacerItem())
            --at;
        box->insertWidget(at, line);
    } else if (auto* form = qobject_cast<QFormLayout*>(page->layout())) {
        form->addRow(line);
    }
    return line;
}

// std::vector::at throws std::out_of_range if page is not one of the six pages added in the
// constructor.
void CalculationsDockWidget::showRunResult(CalculationPage page, const QString& text, bool warning)
{
    QLabel* line = runResultLines.at(static_cast<size_t>(page));
    // The marker is added only to non-empty warning text, so an empty warning still hides the line
    // and leaves no stray symbol.
    line->setText(warning && !text.isEmpty() ? QStringLiteral("\u26A0 ") + text : text);
    // The flag is stored separately from the text so that runResultIsWarning can answer even when
    // the text carries no marker.
    line->setProperty("warning", warning);
    // The palette rather than a style sheet of its own: the application's sheet leaves
    // label colours alone, and a sheet per label would outlive it (see the platform notes).
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, warning ? QColor(0xB0, 0x40, 0x00) : QColor(0x30, 0x60, 0x30));
    line->setPalette(palette);
    // Shown only for non-empty text; an empty string clears and hides the line whatever the
    // warning flag.
    line->setVisible(!text.isEmpty());
}

QString CalculationsDockWidget::runResult(CalculationPage page) const
{
    QString text = runResultLines.at(static_cast<size_t>(page))->text();
    // Strips the marker that showRunResult added. The warning sign is one UTF-16 unit followed by
    // a space, hence two characters: "⚠ low fit" gives back "low fit".
    if (text.startsWith(QStringLiteral("\u26A0 ")))
        text.remove(0, 2);
    return text;
}

bool CalculationsDockWidget::runResultIsWarning(CalculationPage page) const
{
    return runResultLines.at(static_cast<size_t>(page))->property("warning").toBool();
}

QWidget* CalculationsDockWidget::buildFourierPage()
{
    fourierApplyToAllCheck = makeApplyToAllBox("fourierApplyToAll");
    computeFourierDeformButton = makeButton(QStringLiteral("Compute Fourier Deformation"), "computeFourierDeformButton");
    // The click is forwarded as the request signal; the main window reads fourierApplyToAll when
    // the request arrives.
    connect(computeFourierDeformButton, &QPushButton::clicked, this, &CalculationsDockWidget::computeFourierDeform);
    return makePage(QStringLiteral("Decomposes each cell's contour into Fourier components and stores the "
                                   "deformation of the odd and even components only. Requires segmentation masks."),
                    {fourierApplyToAllCheck, computeFourierDeformButton});
}

QWidget* CalculationsDockWidget::buildImageFeaturesPage()
{
    imageFeaturesApplyToAllCheck = makeApplyToAllBox("imageFeaturesApplyToAll");
    computeImageFeaturesButton = makeButton(QStringLiteral("Compute Image Features"), "computeImageFeaturesButton");
    connect(computeImageFeaturesButton, &QPushButton::clicked, this, &CalculationsDockWidget::computeImageFeatures);
    // Both expert pages share makePage, but this one asks for 4-pixel spacing.
    return makePage(QStringLiteral("Extracts brightness-distribution, texture (LBP), radial-profile, spectral and "
                                   "focus features from each cell's image within its mask. Requires images and "
                                   "segmentation masks."),
                    {imageFeaturesApplyToAllCheck, computeImageFeaturesButton}, 4);
}

void CalculationsDockWidget::setExpertPagesVisible(bool visible)
{
    // Either cast can fail for a custom model or view, and each step below is then skipped.
    auto* model = qobject_cast<QStandardItemModel*>(pageSelector->model());
    auto* view = qobject_cast<QListView*>(pageSelector->view());
    for (int row = 0; row < pageSelector->count(); ++row) {
        const QString text = pageSelector->itemText(row);
        // Row 2 is the FL Refinement page in the constructor's order. The other expert pages are
        // matched by their selector text, so renaming an item in the constructor removes it from
        // this test.
        const bool expert = row == 2 || text == QLatin1String("Deformation from Fourier Decomposition")
                            || text == QLatin1String("Image Feature Extraction")
                            || text == QLatin1String("Dimension Reduction");
        if (!expert)
            continue;
        // Disabling the item keeps it from being selected with the keyboard, while hiding the row
        // removes it from the popup.
        if (model && model->item(row))
            model->item(row)->setEnabled(visible);
        if (view)
            view->setRowHidden(row, !visible);
        // Leaves a page that is being hidden by falling back to the first page, Young's Modulus.
        if (!visible && pageSelector->currentIndex() == row)
            pageSelector->setCurrentIndex(0);
    }
}

void CalculationsDockWidget::setDataset(const DatasetEntry* dataset)
{
    // A non-null dataset only enables refinement; the crosstalk, modulus, quality and Fourier
    // buttons wait for their own setters.
    if (dataset) {
        refineFluorescenceButton->setEnabled(true);
    } else {
        refineFluorescenceButton->setEnabled(false);
        compensateCrosstalkButton->setEnabled(false);
        computeEmodulusButton->setEnabled(false);
        // Nothing to assess without a dataset (the last one may have had its modulus).
        assessQualityButton->setEnabled(false);
        computeFourierDeformButton->setEnabled(false);
    }
    // Runs in both branches, so the dimension-reduction list follows the dataset, or empties for
    // null.
    refreshFeatures(dataset);
}

void CalculationsDockWidget::setRefineFluorescenceEnabled(bool enabled)
{
    refineFluorescenceButton->setEnabled(enabled);
}

void CalculationsDockWidget::setCompensateCrosstalkEnabled(bool enabled)
{
    compensateCrosstalkButton->setEnabled(enabled);
}

void CalculationsDockWidget::setComputeEmodulusEnabled(bool enabled)
{
    computeEmodulusButton->setEnabled(enabled);
}

void CalculationsDockWidget::setAssessQualityEnabled(bool enabled)
{
    assessQualityButton->setEnabled(enabled);
}

void CalculationsDockWidget::setComputeFourierDeformEnabled(bool enabled)
{
    computeFourierDeformButton->setEnabled(enabled);
}

void CalculationsDockWidget::setComputeImageFeaturesEnabled(bool enabled)
{
    computeImageFeaturesButton->setEnabled(enabled);
}

bool CalculationsDockWidget::fourierApplyToAll() const
{
    // Read only at request time, so toggling the box during a run has no effect on that run.
    return fourierApplyToAllCheck->isChecked();
}

bool CalculationsDockWidget::imageFeaturesApplyToAll() const
{
    return imageFeaturesApplyToAllCheck->isChecked();
}

} // namespace Tervane3
