#pragma once

#include <QColor>
#include <QHeaderView>
#include <QString>
#include <vector>

struct BandStyle {
    QString caption;
    QColor background; // invalid: the header's own background
    QColor foreground; // invalid: the header's own text colour
    int width = 0;     // shared by the band's columns
};

// A column of a band and the width it would have on its own.
struct BandColumn {
    int band;
    int width;
};

// One column as the header lays it out: its band and where it stands in the viewport.
struct ColumnPlacement {
    int band;
    int position;
    int size;
    bool hidden = false;
};

struct BandSpan {
    int band;
    int position;
    int size;
};

// The stretch of the header that each band covers: from its first shown column to the end of
// its last, in the order the bands appear. A band with no shown column gets no span.
std::vector<BandSpan> ComputeBandSpans(const std::vector<ColumnPlacement>& columns);

// Shares a total among parts in proportion to their weights, in whole pixels that add up to the
// total: each part gets the whole of its share, the largest remainders a pixel more.
std::vector<int> ShareInProportion(int total, const std::vector<int>& weights);

// The columns' widths: each band shares its width among its columns in proportion to their own
// widths. Bands wider together than the room shrink alike to fit it, down to three quarters of
// their widths; past that the grid scrolls.
std::vector<int> FitColumnWidths(const std::vector<int>& bandWidths,
                                 const std::vector<BandColumn>& columns, int room);

// A horizontal header twice as tall as usual: the bands across their columns on top, the
// column labels below. The columns take their widths from their bands (FitColumnWidths) as the
// header gets its sections and whenever its width changes.
class BandedHeaderView : public QHeaderView {
    Q_OBJECT
public:
    BandedHeaderView(std::vector<BandStyle> bands, std::vector<BandColumn> columns,
                     QWidget* parent = nullptr);

    const std::vector<BandStyle>& bands() const { return mBands; }
    int bandOfColumn(int logicalIndex) const { return mColumns.at(logicalIndex).band; }
    // Width of a band as shown: the sum of its columns' widths.
    int bandWidth(int band) const;
    std::vector<BandSpan> bandSpans() const;
    // The columns keep the widths given from now on (the user's, kept from an earlier run).
    void keepColumnWidths() { mUserWidths = true; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitColumns();

    std::vector<BandStyle> mBands;
    std::vector<BandColumn> mColumns;
    bool mFitting = false;
    bool mUserWidths = false;
};
