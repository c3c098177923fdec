// The fluorescence pages of the calculations panel: the spillover-matrix table of the
// crosstalk compensation and the trace filters of the peak refinement.
#include "calc/CalculationsDockWidget.h"

#include "app/ColumnFitter.h"
#include "app/ElidingItemDelegate.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Tervane3 {

namespace {

// Draws a cell as the program's other tables do (a value the view's edge cuts never shows in
// part) and edits it in a number field: whatever is typed stays visible, text that is no
// finite number ("0,1", "1e", "1e400") is marked red, and the input guard refuses it with
// its reason when the edit ends, so the cell keeps its value and never reads it as 0 unseen.
class SpilloverCellDelegate : public ElidingItemDelegate
{
public:
    using ElidingItemDelegate::ElidingItemDelegate;

    // Each edit gets a fresh line editor, and its validator, parented to it, goes with it. Each
    // text change restyles the field: red while the validator does not accept the text as a
    // complete number, plain once it does.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setValidator(new QDoubleValidator(editor));
        QObject::connect(editor, &QLineEdit::textChanged, editor, [editor] {
            editor->setStyleSheet(editor->hasAcceptableInput() ? QString()
                                                               : QStringLiteral("QLineEdit { color: #c62828; }"));
        });
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || !line->hasAcceptableInput())
            return;
        bool ok = false;
        line->text().toDouble(&ok);
        if (ok)
            model->setData(index, line->text().trimmed(), Qt::EditRole);
    }
};

// As tall as the matrix's rows, and the sideways scroll bar below them while the values are
// wider than the panel (it would otherwise cover the last row).
void fitMatrixHeight(QTableWidget* table)
{
    // The scroll bar's height counts only while its range is non-empty, that is, while the columns
    // are wider than the view. Example: a 25-pixel header, three 30-pixel rows and no bar give 25
    // + 90 + 4 = 119.
    const QScrollBar* bar = table->horizontalScrollBar();
    const int barHeight = bar->maximum() > bar->minimum() ? bar->sizeHint().height() : 0;
    table->setMaximumHeight(table->horizontalHeader()->height() + table->verticalHeader()->length() + 4 + barHeight);
}

} // namespace

// Builds the matrix page. Columns refit after each edited cell, and the height refits whenever the
// sideways scroll range changes, so a column growing past the panel adds the bar's height.
QWidget* CalculationsDockWidget::buildCrosstalkPage()
{
    crosstalkTable = new QTableWidget(this);
    crosstalkTable->setObjectName(QStringLiteral("crosstalkTable"));
    crosstalkTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Parented to the table, so the delegate lives as long as the view that uses it.
    crosstalkTable->setItemDelegate(new SpilloverCellDelegate(crosstalkTable));
    // Every value whole: the columns grow to the widest one ("-0.0123457" of a stored matrix or
    // what the user typed), else the table scrolls sideways.
    ColumnFitter::install(crosstalkTable);
    connect(crosstalkTable, &QTableWidget::itemChanged, crosstalkTable,
            [table = crosstalkTable] { ColumnFitter::fit(table); });
    connect(crosstalkTable->horizontalScrollBar(), &QScrollBar::rangeChanged, crosstalkTable,
            [table = crosstalkTable] { fitMatrixHeight(table); });
    crosstalkApplyToAllCheck = makeApplyToAllBox("crosstalkApplyToAll");
    compensateCrosstalkButton = makeButton(QStringLiteral("Compensate Crosstalk"), "compensateCrosstalkButton");
    connect(compensateCrosstalkButton, &QPushButton::clicked, this, &CalculationsDockWidget::compensateCrosstalk);
    return makePage(QString(), {crosstalkTable, crosstalkApplyToAllCheck, compensateCrosstalkButton});
}

// Rebuilds the table as an identity matrix for the given channels. Signals are blocked so the
// per-item refit does not run for each new cell; the fits then run once. Example: channels {1, 3}
// give a 2×2 table headed FL-1 and FL-3, with "1.0" on the diagonal and "0.0" elsewhere. No
// channels leave an empty table.
void CalculationsDockWidget::setCrosstalkChannels(const std::vector<int>& channels)
{
    const QSignalBlocker blocker(crosstalkTable);
    const int n = static_cast<int>(channels.size());
    crosstalkTable->clear();
    crosstalkTable->setRowCount(n);
    crosstalkTable->setColumnCount(n);
    QStringList headers;
    for (int channel : channels)
        headers << QStringLiteral("FL-%1").arg(channel);
    crosstalkTable->setHorizontalHeaderLabels(headers);
    crosstalkTable->setVerticalHeaderLabels(headers);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            auto* item = new QTableWidgetItem(r == c ? QStringLiteral("1.0") : QStringLiteral("0.0"));
            item->setTextAlignment(Qt::AlignCenter);
            if (r == c) {
                // The diagonal is fixed at 1.0: not editable, shaded, and never read by
                // crosstalkMatrix.
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                item->setBackground(QBrush(QColor(230, 230, 230), Qt::SolidPattern));
            }
            crosstalkTable->setItem(r, c, item);
        }
    }
    ColumnFitter::fit(crosstalkTable);
    crosstalkTable->resizeRowsToContents();
    fitMatrixHeight(crosstalkTable);
}

// Fills a stored matrix into the table built by setCrosstalkChannels. A size mismatch with the
// channels or the table leaves the table as it is. Only off-diagonal cells are written, in six
// significant digits, e.g. -0.012345678 as "-0.0123457".
void CalculationsDockWidget::setCrosstalkMatrix(const SpilloverMatrix& matrix, const std::vector<int>& channels)
{
    const std::size_t n = channels.size();
    if (matrix.rows() != n || matrix.columns() != n || crosstalkTable->rowCount() != static_cast<int>(n))
        return;
    // Blocked so itemChanged does not refit per cell; one fit follows the loop.
    const QSignalBlocker blocker(crosstalkTable);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            if (r == c)
                continue;
            if (QTableWidgetItem* item = crosstalkTable->item(static_cast<int>(r), static_cast<int>(c)))
                item->setText(QString::number(matrix(r, c), 'g', 6));
        }
    }
    ColumnFitter::fit(crosstalkTable);
}

SpilloverMatrix CalculationsDockWidget::crosstalkMatrix() const
{
    const int n = crosstalkTable->rowCount();
    SpilloverMatrix matrix = SpilloverMatrix::identity(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n && c < crosstalkTable->columnCount(); ++c) {
            const QTableWidgetItem* item = crosstalkTable->item(r, c);
            if (r == c || !item)
                continue;
            bool ok = false;
            const double value = item->text().toDouble(&ok);
            matrix(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) = ok ? value : 0.0;
        }
    }
    return matrix;
}

bool CalculationsDockWidget::crosstalkApplyToAll() const
{
    return crosstalkApplyToAllCheck->isChecked();
}

// Builds the five trace-filter rows through one lambda, each a check box and a half-window k. Then
// come the FL max threshold, the apply-to-all box, the button and the trace toggle. Example:
// Hampel 2 at k = 11 filters over 2·11+1 = 23 samples.
QWidget* CalculationsDockWidget::buildRefinementPage()
{
    auto* filters = new QGroupBox(QStringLiteral("Trace Filters"), this);
    auto* filterLayout = new QVBoxLayout(filters);
    filterLayout->setSpacing(2);
    filterLayout->setContentsMargins(4, 4, 4, 4);
    const QString windowTip = QStringLiteral("Half-window size (full window = 2k+1)");
    // Captures filters and filterLayout by reference; it runs only within this function, while
    // both are alive.
    const auto addRow = [&](TraceFilterRow& row, const QString& text, const char* name, bool checked, int maximum,
                            int value, const QString& checkTip, const QString& spinTip) {
        row.enabled = new QCheckBox(text, filters);
        row.enabled->setObjectName(QString::fromLatin1(name));
        row.enabled->setChecked(checked);
        if (!checkTip.isEmpty())
            row.enabled->setToolTip(checkTip);
        row.halfWindow = new QSpinBox(filters);
        row.halfWindow->setObjectName(QString::fromLatin1(name) + QStringLiteral("HalfWindow"));
        // k starts at 1. Savitzky-Golay is capped at 20 (41 samples), the others at 50 (101
        // samples).
        row.halfWindow->setRange(1, maximum);
        row.halfWindow->setValue(value);
        row.halfWindow->setToolTip(spinTip);
        auto* line = new QHBoxLayout;
        line->addWidget(row.enabled);
        line->addWidget(new QLabel(QStringLiteral("k:"), filters));
        line->addWidget(row.halfWindow);
        line->addStretch();
        filterLayout->addLayout(line);
    };
    addRow(hampel1Row, QStringLiteral("Hampel 1"), "hampel1", true, 50, 5, QString(), windowTip);
    addRow(hampel2Row, QStringLiteral("Hampel 2"), "hampel2", true, 50, 11, QString(), windowTip);
    addRow(medianRow, QStringLiteral("Median"), "median", false, 50, 3,
           QStringLiteral("Sliding median filter — removes impulse bursts shorter than k+1 samples"), windowTip);
    addRow(rollingMeanRow, QStringLiteral("Rolling Avg"), "rollingMean", false, 50, 3,
           QStringLiteral("Moving mean filter (window = 2k+1)"), windowTip);
    addRow(savitzkyGolayRow, QStringLiteral("Savitzky-Golay"), "savitzkyGolay", true, 20, 3, QString(),
           QStringLiteral("Half-window size (quadratic fit, window = 2k+1)"));

    auto* thresholdRow = new QWidget(this);
    auto* thresholdLayout = new QHBoxLayout(thresholdRow);
    thresholdLayout->setContentsMargins(0, 0, 0, 0);
    flMaxThresholdSpin = new QDoubleSpinBox(thresholdRow);
    flMaxThresholdSpin->setObjectName(QStringLiteral("flMaxThresholdSpin"));
    flMaxThresholdSpin->setRange(0.0, 10000.0);
    flMaxThresholdSpin->setDecimals(0);
    flMaxThresholdSpin->setValue(400.0);
    flMaxThresholdSpin->setToolTip(QStringLiteral("Minimum fl_max value for velocity estimation events"));
    thresholdLayout->addWidget(new QLabel(QStringLiteral("FL max threshold:"), thresholdRow));
    thresholdLayout->addWidget(flMaxThresholdSpin, 1);

    refinementApplyToAllCheck = makeApplyToAllBox("refinementApplyToAll");
    refineFluorescenceButton = makeButton(QStringLiteral("Refine Fluorescence"), "refineFluorescenceButton");
    showRefinedTraceCheck = new QCheckBox(QStringLiteral("Show Refined Trace"), this);
    showRefinedTraceCheck->setObjectName(QStringLiteral("showRefinedTrace"));
    showRefinedTraceCheck->setChecked(true);
    showRefinedTraceCheck->setToolTip(QStringLiteral("Toggle between refined and original median trace display"));
    connect(refineFluorescenceButton, &QPushButton::clicked, this, &CalculationsDockWidget::refineFluorescence);
    // Forwarded as the panel's traceDisplayChanged signal; the checked state is read through
    // showRefinedTrace.
    connect(showRefinedTraceCheck, &QCheckBox::toggled, this, &CalculationsDockWidget::traceDisplayChanged);
    return makePage(QString(),
                    {filters, thresholdRow, refinementApplyToAllCheck, refineFluorescenceButton, showRefinedTraceCheck},
                    4);
}

// Reads every row at call time. Both Hampel thresholds are fixed at 3.0, with no control on the
// page.
TraceFilterSettings CalculationsDockWidget::traceFilterSettings() const
{
    TraceFilterSettings settings;
    settings.hampel1Enabled = hampel1Row.enabled->isChecked();
    settings.hampel1HalfWindow = hampel1Row.halfWindow->value();
    settings.hampel1Threshold = 3.0f;
    settings.hampel2Enabled = hampel2Row.enabled->isChecked();
    settings.hampel2HalfWindow = hampel2Row.halfWindow->value();
    settings.hampel2Threshold = 3.0f;
    settings.medianEnabled = medianRow.enabled->isChecked();
    settings.medianHalfWindow = medianRow.halfWindow->value();
    settings.rollingMeanEnabled = rollingMeanRow.enabled->isChecked();
    settings.rollingMeanHalfWindow = rollingMeanRow.halfWindow->value();
    settings.savitzkyGolayEnabled = savitzkyGolayRow.enabled->isChecked();
    settings.savitzkyGolayHalfWindow = savitzkyGolayRow.halfWindow->value();
    // The spin box has no decimals, so this is a whole number from 0 to 10000.
    settings.flMaxThreshold = flMaxThresholdSpin->value();
    return settings;
}

bool CalculationsDockWidget::refinementApplyToAll() const
{
    return refinementApplyToAllCheck->isChecked();
}

bool CalculationsDockWidget::showRefinedTrace() const
{
    return showRefinedTraceCheck->isChecked();
}

} // namespace Tervane3
