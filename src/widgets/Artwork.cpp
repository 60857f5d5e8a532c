#include "Artwork.h"

#include <QColor>
#include <QApplication>
#include <QFont>
#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOption>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace app {

namespace {

// ---------------------------------------------------------------------------
// Small drawing helpers. The image list pictures are drawn in a 16 x 16
// coordinate space; the painter is scaled for larger renderings, so every
// width below is in those units. Shapes get a darker rim so that they stand
// out both on the dark buttons and on white menus and lists.

QImage NewImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QColor Rim(const QColor& fill) { return fill.darker(210); }

QPainterPath Polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// A filled shape with a light-to-dark vertical shade and a darker rim.
void FillShape(QPainter& p, const QPainterPath& path, const QColor& fill) {
    const QRectF box = path.boundingRect();
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0.0, fill.lighter(135));
    shade.setColorAt(1.0, fill);
    p.setBrush(shade);
    p.setPen(QPen(Rim(fill), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
}

// A flat filled shape with an explicit rim colour (paper, labels).
void FillFlat(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& rim) {
    p.setBrush(fill);
    p.setPen(QPen(rim, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
}

// A line drawing with a dark casing under the coloured stroke.
void StrokeShape(QPainter& p, const QPainterPath& path, const QColor& colour, qreal width) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Rim(colour), width + 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

QPainterPath Line(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

// The palette of the image list.
const QColor kGreen(40, 180, 60);
const QColor kRed(226, 52, 40);
const QColor kBlue(45, 125, 235);
const QColor kOrange(248, 150, 25);
const QColor kYellow(242, 188, 40);
const QColor kSteel(120, 140, 165);
const QColor kPaper(252, 252, 252);
const QColor kPaperRim(96, 100, 108);

// An eighth note: oval head, stem and flag, as one outline.
QPainterPath NoteShape() {
    QPainterPath head;
    head.addEllipse(QPointF(0, 0), 3.1, 2.2);
    QPainterPath note = QTransform().translate(5.4, 12.0).rotate(-25).map(head);

    QPainterPath stem;
    stem.addRect(QRectF(7.3, 2.0, 1.5, 10.0));
    note = note.united(stem);

    QPainterPath flag;
    flag.moveTo(8.6, 2.0);
    flag.cubicTo(9.4, 4.8, 13.6, 5.2, 12.6, 9.6);
    flag.cubicTo(12.2, 7.6, 10.6, 6.8, 8.6, 6.6);
    flag.closeSubpath();
    return note.united(flag).simplified();
}

QPainterPath SheetShape() {
    return Polygon({{3.5, 1.5}, {10.0, 1.5}, {13.5, 5.0}, {13.5, 14.5}, {3.5, 14.5}});
}

void DrawSheet(QPainter& p) {
    FillFlat(p, SheetShape(), kPaper, kPaperRim);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kPaperRim, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(Line({{10.0, 1.5}, {10.0, 5.0}, {13.5, 5.0}}));
}

void DrawFolderBack(QPainter& p, const QColor& colour) {
    FillShape(p,
              Polygon({{1.5, 3.0}, {6.0, 3.0}, {7.5, 4.5}, {14.5, 4.5}, {14.5, 13.5}, {1.5, 13.5}}),
              colour);
}

void DrawWindow(QPainter& p, const QRectF& frame) {
    QPainterPath body;
    body.addRect(frame);
    FillFlat(p, body, kPaper, kPaperRim);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(frame.left() + 0.5, frame.top() + 0.5, frame.width() - 1.0, 2.5));
}

QPainterPath GearShape() {
    const QPointF centre(8, 8);
    QPainterPath gear;
    gear.addEllipse(centre, 4.9, 4.9);
    QPainterPath tooth;
    tooth.addRect(QRectF(-1.45, -7.3, 2.9, 3.6));
    for (int i = 0; i < 8; ++i)
        gear = gear.united(QTransform().translate(centre.x(), centre.y()).rotate(45.0 * i).map(tooth));
    QPainterPath hole;
    hole.addEllipse(centre, 2.0, 2.0);
    return gear.subtracted(hole).simplified();
}

QPainterPath ArrowUpShape() {
    return Polygon({{8.0, 1.5}, {14.5, 8.0}, {10.5, 8.0}, {10.5, 14.5}, {5.5, 14.5}, {5.5, 8.0}, {1.5, 8.0}});
}

QPainterPath PlusShape() {
    return Polygon({{6.0, 2.0}, {10.0, 2.0}, {10.0, 6.0}, {14.0, 6.0}, {14.0, 10.0}, {10.0, 10.0},
                    {10.0, 14.0}, {6.0, 14.0}, {6.0, 10.0}, {2.0, 10.0}, {2.0, 6.0}, {6.0, 6.0}});
}

QPainterPath MirrorX(const QPainterPath& path) { return QTransform(-1, 0, 0, 1, 16, 0).map(path); }
QPainterPath MirrorY(const QPainterPath& path) { return QTransform(1, 0, 0, -1, 0, 16).map(path); }

QPainterPath NextShape() {
    QPainterPath next = Polygon({{2.0, 2.5}, {10.5, 8.0}, {2.0, 13.5}});
    QPainterPath bar;
    bar.addRect(QRectF(11.0, 2.5, 2.8, 11.0));
    return next.united(bar);
}

// Draws image list picture `index` into a 16 x 16 space; false when the
// index has no picture.
bool DrawListPicture(QPainter& p, int index) {
    switch (index) {
    case 0:
        FillShape(p, NoteShape(), kGreen);
        return true;
    case 1:  // restore: two overlapping windows
        DrawWindow(p, QRectF(5.5, 1.5, 9, 8));
        DrawWindow(p, QRectF(1.5, 6.5, 9, 8));
        return true;
    case 2: {  // exit: the power sign
        QPainterPath ring;
        const QRectF box(2.5, 3.0, 11, 11);
        ring.arcMoveTo(box, 125);
        ring.arcTo(box, 125, 290);
        StrokeShape(p, ring, kRed, 1.9);
        StrokeShape(p, Line({{8.0, 1.8}, {8.0, 7.8}}), kRed, 1.9);
        return true;
    }
    case 3:
        FillShape(p, Polygon({{2.5, 5.0}, {13.5, 5.0}, {8.0, 11.5}}), kRed);
        return true;
    case 4:
        FillShape(p, Polygon({{2.5, 11.0}, {13.5, 11.0}, {8.0, 4.5}}), kGreen);
        return true;
    case 6:  // open folder
        DrawFolderBack(p, kYellow.darker(115));
        FillShape(p, Polygon({{4.0, 7.5}, {15.5, 7.5}, {13.0, 13.5}, {1.5, 13.5}}), kYellow);
        return true;
    case 10: {  // clear: an eraser over a wiped line
        p.setPen(QPen(kPaperRim, 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
        const QTransform place = QTransform().translate(8.5, 7.5).rotate(-40);
        QPainterPath tip;
        tip.addRect(QRectF(-6.2, -2.7, 4.6, 5.4));
        QPainterPath sleeve;
        sleeve.addRect(QRectF(-1.6, -2.7, 7.8, 5.4));
        FillShape(p, place.map(tip), QColor(240, 105, 135));
        FillShape(p, place.map(sleeve), kBlue);
        return true;
    }
    case 12:  // folder
        DrawFolderBack(p, kYellow.darker(115));
        FillShape(p, Polygon({{1.5, 6.5}, {14.5, 6.5}, {14.5, 13.5}, {1.5, 13.5}}), kYellow);
        return true;
    case 13: {  // remove: a sheet with a red cross
        DrawSheet(p);
        p.setPen(QPen(QColor(170, 175, 185), 1.0));
        for (qreal y : {4.5, 7.0})
            p.drawLine(QPointF(5.0, y), QPointF(8.5, y));
        StrokeShape(p, Line({{8.5, 8.5}, {13.5, 13.5}}), kRed, 1.8);
        StrokeShape(p, Line({{13.5, 8.5}, {8.5, 13.5}}), kRed, 1.8);
        return true;
    }
    case 20:
        FillShape(p, GearShape(), kSteel);
        return true;
    case 21:
        FillShape(p, ArrowUpShape(), kBlue);
        return true;
    case 22:
        FillShape(p, MirrorY(ArrowUpShape()), kBlue);
        return true;
    case 24:
        FillShape(p, PlusShape(), kGreen);
        return true;
    case 25:
        FillShape(p, QTransform().translate(8, 8).rotate(45).translate(-8, -8).map(PlusShape()), kRed);
        return true;
    case 26: {  // sort: A over Z beside a downward arrow
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(Line({{1.5, 7.0}, {3.75, 1.0}, {6.0, 7.0}}));
        p.drawLine(QPointF(2.5, 5.0), QPointF(5.0, 5.0));
        p.drawPath(Line({{1.75, 9.0}, {6.0, 9.0}, {1.75, 14.5}, {6.0, 14.5}}));
        StrokeShape(p, Line({{11.5, 1.8}, {11.5, 13.5}}), kOrange, 1.6);
        StrokeShape(p, Line({{8.8, 10.8}, {11.5, 13.8}, {14.2, 10.8}}), kOrange, 1.6);
        return true;
    }
    case 28: {  // tag: a label with a punched hole
        QPainterPath tag =
            Polygon({{8.5, 1.5}, {14.5, 1.5}, {14.5, 7.5}, {7.5, 14.5}, {1.5, 8.5}});
        QPainterPath hole;
        hole.addEllipse(QPointF(11.3, 4.7), 1.4, 1.4);
        FillShape(p, tag.subtracted(hole), kOrange);
        return true;
    }
    case 32: {  // save: a floppy disk
        FillShape(p, Polygon({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}}),
                  kBlue.darker(115));
        QPainterPath shutter;
        shutter.addRect(QRectF(4.5, 1.5, 7.0, 4.5));
        FillFlat(p, shutter, QColor(210, 214, 222), Rim(kBlue));
        p.setPen(Qt::NoPen);
        p.setBrush(Rim(kBlue));
        p.drawRect(QRectF(8.6, 2.5, 1.6, 2.6));
        QPainterPath label;
        label.addRect(QRectF(3.5, 8.5, 9.0, 6.0));
        FillFlat(p, label, kPaper, Rim(kBlue));
        return true;
    }
    case 33:
        FillShape(p, Polygon({{3.5, 1.5}, {14.0, 8.0}, {3.5, 14.5}}), kGreen);
        return true;
    case 34: {
        QPainterPath bars;
        bars.addRect(QRectF(3.0, 2.5, 3.6, 11.0));
        bars.addRect(QRectF(9.4, 2.5, 3.6, 11.0));
        FillShape(p, bars, kOrange);
        return true;
    }
    case 35: {
        QPainterPath square;
        square.addRoundedRect(QRectF(2.5, 2.5, 11.0, 11.0), 1.2, 1.2);
        FillShape(p, square, kRed);
        return true;
    }
    case 36:  // play list: lines and a small play sign
        StrokeShape(p, Line({{2.0, 3.0}, {13.5, 3.0}}), kBlue, 1.6);
        StrokeShape(p, Line({{2.0, 7.0}, {13.5, 7.0}}), kBlue, 1.6);
        StrokeShape(p, Line({{2.0, 11.0}, {6.5, 11.0}}), kBlue, 1.6);
        FillShape(p, Polygon({{9.0, 9.0}, {15.0, 12.0}, {9.0, 15.0}}), kGreen);
        return true;
    case 37:
        FillShape(p, NextShape(), kBlue);
        return true;
    case 38:
        FillShape(p, MirrorX(NextShape()), kBlue);
        return true;
    default:
        return false;
    }
}

QPixmap RenderListPicture(int index, int pixels) {
    QImage image = NewImage(pixels, pixels);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / 16.0, pixels / 16.0);
    const bool drawn = DrawListPicture(p, index);
    p.end();
    return drawn ? QPixmap::fromImage(image) : QPixmap();
}

// A small integer hash for the tile's grain, so the pattern is the same on
// every run.
unsigned Grain(unsigned x, unsigned y) {
    unsigned h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

}  // namespace

namespace {

// A list picture as an icon, drawn at the size it is asked for the first
// time it is asked for: the program has dozens of them (one for each
// action), and most are seen only when a menu opens, if ever.
class ListPictureEngine final : public QIconEngine {
public:
    explicit ListPictureEngine(int index) : index_(index) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const int pixels = std::max(1, std::min(size.width(), size.height()));
        const auto key = std::make_pair(pixels, mode == QIcon::Disabled);
        if (const auto found = drawn_.find(key); found != drawn_.end())
            return found->second;
        QPixmap pixmap = RenderListPicture(index_, pixels);
        if (mode == QIcon::Disabled && !pixmap.isNull()) {
            // Greyed as the style greys any icon of a disabled control.
            QStyleOption option;
            option.palette = QApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
        }
        drawn_.emplace(key, pixmap);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    bool isNull() override { return pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).isNull(); }

    QIconEngine* clone() const override { return new ListPictureEngine(index_); }

private:
    int index_;
    std::map<std::pair<int, bool>, QPixmap> drawn_;
};

}  // namespace

QIcon ImageListIcon(int index) {
    // Asked for again and again while rows are painted; only used from the
    // GUI thread. The icons share their engine, and so what it has drawn.
    static std::map<int, QIcon> cache;
    if (const auto found = cache.find(index); found != cache.end())
        return found->second;
    const QIcon icon(new ListPictureEngine(index));
    cache.emplace(index, icon);
    return icon;
}

namespace {

// A picture drawn once and then kept in Qt's pixmap cache, which lives as
// long as the application: the windows paint it again and again.
template <typename Draw>
QPixmap Cached(const QString& key, Draw draw) {
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = draw();
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

QPixmap DrawBackgroundTile() {
    // Every pixel is a function of its position modulo the tile size, so
    // the tiles join without a seam: a faint diagonal weave over a dark
    // blue-grey ground with a little grain.
    constexpr int kSize = 32;
    QImage image(kSize, kSize, QImage::Format_RGB32);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int lift = static_cast<int>(Grain(x, y) % 5) - 2;
            if ((x + y) % 8 == 0)
                lift += 5;
            if ((x - y + kSize) % 16 == 0)
                lift += 3;
            image.setPixel(x, y, qRgb(34 + lift, 40 + lift, 52 + lift));
        }
    }
    return QPixmap::fromImage(image);
}

QPixmap DrawLeftStrip() {
    constexpr int kWidth = 70;
    constexpr int kHeight = 300;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient ground(0, 0, 0, kHeight);
    ground.setColorAt(0.0, QColor(44, 92, 150));
    ground.setColorAt(0.45, QColor(30, 46, 88));
    ground.setColorAt(1.0, QColor(16, 18, 36));
    p.fillRect(image.rect(), ground);

    // A quiet waveform running down the strip, fading out towards the ends.
    p.setPen(Qt::NoPen);
    for (int y = 4; y < kHeight - 4; y += 3) {
        const double t = y / double(kHeight);
        const double envelope = std::sin(t * std::numbers::pi);
        const double swing = std::abs(std::sin(y * 0.11) * 0.6 + std::sin(y * 0.047 + 1.3) * 0.4);
        const double half = 3.0 + 22.0 * envelope * swing;
        p.setBrush(QColor(120, 190, 255, int(18 + 34 * envelope)));
        p.drawRect(QRectF(kWidth / 2.0 - half, y, 2.0 * half, 1.6));
    }

    // A large note near the top, with a soft glow behind it.
    QRadialGradient glow(QPointF(35, 46), 34);
    glow.setColorAt(0.0, QColor(150, 210, 255, 90));
    glow.setColorAt(1.0, QColor(150, 210, 255, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(35, 46), 34, 34);

    const QPainterPath note = QTransform().translate(9, 12).scale(3.6, 4.4).map(NoteShape());
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawPath(note.translated(1.5, 2));
    QLinearGradient shine(0, 12, 0, 82);
    shine.setColorAt(0.0, QColor(255, 255, 255));
    shine.setColorAt(1.0, QColor(190, 225, 255));
    p.setBrush(shine);
    p.setPen(QPen(QColor(20, 40, 80), 1.0));
    p.drawPath(note);

    // The name, reading upwards.
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(28);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QPainterPath word;
    word.addText(0, 0, font, QStringLiteral("Korvalen"));
    const QRectF box = word.boundingRect();
    const QTransform upright = QTransform()
                                   .translate(kWidth / 2.0, 196)
                                   .rotate(-90)
                                   .translate(-box.center().x(), -box.center().y());
    word = upright.map(word);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawPath(word.translated(2, 2));
    p.setBrush(QColor(240, 246, 255));
    p.drawPath(word);

    // A thin light edge where the strip meets the panels.
    p.fillRect(QRectF(kWidth - 1, 0, 1, kHeight), QColor(255, 255, 255, 40));
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap BackgroundTile() { return Cached(QStringLiteral("korvalen-background-tile"), DrawBackgroundTile); }

QPixmap LeftStrip() { return Cached(QStringLiteral("korvalen-left-strip"), DrawLeftStrip); }

QPixmap ProgramIcon(int size) {
    size = std::max(size, 1);
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);  // drawn in a 256 x 256 space

    const QRectF tile(12, 12, 232, 232);
    QLinearGradient ground(tile.topLeft(), tile.bottomRight());
    ground.setColorAt(0.0, QColor(60, 170, 235));
    ground.setColorAt(1.0, QColor(36, 52, 140));
    p.setPen(QPen(QColor(20, 30, 80), 6));
    p.setBrush(ground);
    p.drawRoundedRect(tile, 52, 52);

    // A gloss over the upper half.
    QPainterPath gloss;
    gloss.addRoundedRect(tile.adjusted(10, 10, -10, -10), 44, 44);
    QPainterPath upper;
    upper.addEllipse(QRectF(-60, -150, 376, 260));
    QLinearGradient sheen(0, 20, 0, 120);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 80));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawPath(gloss.intersected(upper));

    // Two beamed notes.
    QPainterPath head;
    head.addEllipse(QPointF(0, 0), 29, 21);
    QPainterPath notes = QTransform().translate(88, 180).rotate(-25).map(head);
    notes = notes.united(QTransform().translate(178, 160).rotate(-25).map(head));
    QPainterPath stems;
    stems.addRect(QRectF(104, 70, 13, 106));
    stems.addRect(QRectF(194, 50, 13, 106));
    notes = notes.united(stems);
    notes = notes.united(Polygon({{104, 70}, {207, 50}, {207, 80}, {104, 100}}));
    notes = notes.simplified();

    p.setBrush(QColor(0, 10, 40, 90));
    p.drawPath(notes.translated(6, 8));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(notes);
    p.end();
    return QPixmap::fromImage(image);
}

const std::vector<std::int16_t>& ClickSoundFrames() {
    // 22 ms of a 2.2 kHz sine under a fast exponential decay, with a 1 ms
    // fade-in so it starts without a step and a 1 ms fade-out so it ends on
    // silence. Peak about 30 % of full scale.
    static const std::vector<std::int16_t> frames = [] {
        constexpr double kRate = 44100.0;
        constexpr double kPitch = 2200.0;
        constexpr double kDecay = 0.004;  // seconds to fall to 1/e
        constexpr double kPeak = 0.30 * 32767.0;
        constexpr int kLength = static_cast<int>(kRate * 0.022);
        constexpr int kRamp = static_cast<int>(kRate * 0.001);
        std::vector<double> wave(kLength);
        for (int i = 0; i < kLength; ++i) {
            const double t = i / kRate;
            double gain = std::exp(-t / kDecay);
            gain *= std::min(1.0, double(i) / kRamp);
            gain *= std::min(1.0, double(kLength - 1 - i) / kRamp);
            wave[i] = gain * std::sin(2.0 * std::numbers::pi * kPitch * t);
        }
        // The fade-in eats into the start of the decay; scale so the loudest
        // sample lands on the intended peak.
        double loudest = 0.0;
        for (double sample : wave)
            loudest = std::max(loudest, std::abs(sample));
        std::vector<std::int16_t> out;
        out.reserve(2 * wave.size());
        for (double sample : wave) {
            const auto value = static_cast<std::int16_t>(std::lround(kPeak * sample / loudest));
            out.push_back(value);
            out.push_back(value);
        }
        return out;
    }();
    return frames;
}

}  // namespace app
