#pragma once

#include <QColor>
#include <QHeaderView>
#include <QString>
#include <vector>

struct BandStyle {
    QString caption;
    QColor background; // invalid: the header's own background
    QColor foreground; // invalid: the header's own text colour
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

// A horizontal header twice as tall as usual: the bands across their columns on top, the
// column labels below.
class BandedHeaderView : public QHeaderView {
    Q_OBJECT
public:
    BandedHeaderView(std::vector<BandStyle> bands, std::vector<int> columnBands,
                     QWidget* parent = nullptr);

    const std::vector<BandStyle>& bands() const { return mBands; }
    int bandOfColumn(int logicalIndex) const { return mColumnBands.at(logicalIndex); }
    // Width of a band as shown: the sum of its columns' widths.
    int bandWidth(int band) const;
    std::vector<BandSpan> bandSpans() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    std::vector<BandStyle> mBands;
    std::vector<int> mColumnBands;
};
