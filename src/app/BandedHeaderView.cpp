/*
 * Draws a table header in two rows, bands above and column labels below, and derives the column
 * widths from the widths of the bands. The free functions do the arithmetic and touch no widget,
 * while the view feeds them the state of its sections. Entry i of mColumns describes logical
 * section i, and its band is an index into mBands. Fitting runs when the number of sections
 * changes or the header is resized. Painting works out the spans afresh, so the bands follow
 * sections that were moved, hidden, resized or scrolled.
 */
#include "app/BandedHeaderView.h"

#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>

// A span grows to take in each further column of its band, gaps included. Columns of one band at 0
// with size 50 and at 80 with size 20 give left 0 and right 100, so the span also covers whatever
// stands between 50 and 80.
std::vector<BandSpan> ComputeBandSpans(const std::vector<ColumnPlacement>& columns) {
    std::vector<BandSpan> spans;
    for (const ColumnPlacement& c : columns) {
        // Left in, a hidden or empty column could stretch its band's span or give a span to a band
        // that shows nothing.
        if (c.hidden || c.size <= 0)
            continue;
        auto it = std::find_if(spans.begin(), spans.end(),
                               [&](const BandSpan& s) { return s.band == c.band; });
        if (it == spans.end()) {
            spans.push_back({c.band, c.position, c.size});
            continue;
        }
        const int left = std::min(it->position, c.position);
        const int right = std::max(it->position + it->size, c.position + c.size);
        it->position = left;
        it->size = right - left;
    }
    // Spans were made in the order of the input, which is not the order on screen once sections
    // have been moved.
    std::sort(spans.begin(), spans.end(),
              [](const BandSpan& a, const BandSpan& b) { return a.position < b.position; });
    return spans;
}

// A total of 10 over weights 1, 1, 1 gives 3 each with remainder 1; the pixel left over goes to
// the leftmost, giving 4, 3, 3. Negative weights count as 0. With no positive weight, or a total
// of 0 or less, every share is 0.
std::vector<int> ShareInProportion(int total, const std::vector<int>& weights) {
    std::vector<int> shares(weights.size(), 0);
    qint64 sum = 0;
    for (int w : weights)
        sum += std::max(w, 0);
    if (sum == 0 || total <= 0)
        return shares;
    std::vector<std::pair<qint64, std::size_t>> remainders; // largest first, then leftmost
    int given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // The product is taken in 64 bits because two large ints could overflow an int.
        const qint64 exact = qint64(total) * std::max(weights[i], 0);
        shares[i] = int(exact / sum);
        given += shares[i];
        remainders.emplace_back(exact % sum, i);
    }
    // A stable sort keeps equal remainders in their order from left to right.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The remainders add up to the missing pixels times sum, and each is below sum. So more parts
    // have a remainder than pixels are missing: k stays inside the list, and a part of weight 0
    // gets nothing.
    for (std::size_t k = 0; given < total; ++k, ++given)
        ++shares[remainders[k].second];
    return shares;
}

std::vector<int> FitColumnWidths(const std::vector<int>& bandWidths,
                                 const std::vector<BandColumn>& columns, int room) {
    int designed = 0;
    for (int w : bandWidths)
        designed += w;
    // With 1000 designed, a room of 1200 gives 1000, a room of 900 gives 900 and a room of 600
    // gives 750.
    const int total = std::min(designed, std::max(room, designed * 3 / 4));
    const std::vector<int> bands = ShareInProportion(total, bandWidths);
    std::vector<int> widths(columns.size(), 0);
    // Sharing among the bands first and then inside each one keeps every rounding within its band.
    // A column whose band is not in the list keeps width 0.
    for (std::size_t b = 0; b < bands.size(); ++b) {
        std::vector<std::size_t> members;
        std::vector<int> weights;
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c].band == int(b)) {
                members.push_back(c);
                weights.push_back(columns[c].width);
            }
        const std::vector<int> shares = ShareInProportion(bands[b], weights);
        for (std::size_t k = 0; k < members.size(); ++k)
            widths[members[k]] = shares[k];
    }
    return widths;
}

BandedHeaderView::BandedHeaderView(std::vector<BandStyle> bands, std::vector<BandColumn> columns,
                                   QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), mBands(std::move(bands)), mColumns(std::move(columns)) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A band spans several sections, so a resize must repaint more than the section itself.
    connect(this, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
    // Sections can arrive without a change of the header's size, so resizeEvent alone would leave
    // them unfitted.
    connect(this, &QHeaderView::sectionCountChanged, this, &BandedHeaderView::fitColumns);
}

void BandedHeaderView::resizeEvent(QResizeEvent* event) {
    QHeaderView::resizeEvent(event);
    fitColumns();
}

void BandedHeaderView::fitColumns() {
    // Until the sections match the described columns there is no width for each of them, and
    // widths[i] below could run past its end.
    if (count() != int(mColumns.size()))
        return;
    std::vector<int> bandWidths;
    for (const BandStyle& band : mBands)
        bandWidths.push_back(band.width);
    const std::vector<int> widths = FitColumnWidths(bandWidths, mColumns, width());
    for (int i = 0; i < count(); ++i)
        resizeSection(i, widths[i]);
}

int BandedHeaderView::bandWidth(int band) const {
    int width = 0;
    for (int i = 0; i < int(mColumns.size()) && i < count(); ++i)
        if (mColumns[i].band == band && !isSectionHidden(i))
            width += sectionSize(i);
    return width;
}

std::vector<BandSpan> BandedHeaderView::bandSpans() const {
    std::vector<ColumnPlacement> columns;
    for (int i = 0; i < int(mColumns.size()) && i < count(); ++i)
        columns.push_back(
            {mColumns[i].band, sectionViewportPosition(i), sectionSize(i), isSectionHidden(i)});
    return ComputeBandSpans(columns);
}

QSize BandedHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    // The base height is enough for one row of labels; paintSection gives the labels back the
    // lower half.
    size.setHeight(size.height() * 2);
    return size;
}

void BandedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // The column label takes the lower half; the band is drawn over the upper half.
    QRect lower = rect;
    // Only the top edge moves: a section 40 high starting at 0 gets its label in the part from 20
    // down.
    lower.setTop(rect.top() + rect.height() / 2);
    QHeaderView::paintSection(painter, lower, logicalIndex);
}

void BandedHeaderView::paintEvent(QPaintEvent* event) {
    // The base class goes first, painting the sections through paintSection, so that the bands end
    // up on top.
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    const int half = viewport()->height() / 2;
    for (const BandSpan& span : bandSpans()) {
        // at() throws for a band number outside mBands, so every column's band must have its
        // style.
        const BandStyle& band = mBands.at(span.band);
        const QRect rect(span.position, 0, span.size, half);
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = span.band;
        // The style draws only the empty section; the caption follows below in bold and in the
        // band's own colour.
        option.text = QString();
        style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
        // The inset of one pixel leaves the edge drawn by the style visible around the fill.
        if (band.background.isValid())
            painter.fillRect(rect.adjusted(1, 1, -1, -1), band.background);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(band.foreground.isValid() ? band.foreground
                                                 : palette().color(QPalette::ButtonText));
        painter.drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         band.caption);
    }
}
