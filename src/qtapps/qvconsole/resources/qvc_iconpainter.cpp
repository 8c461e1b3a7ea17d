// Draws the console's pictures at build time: every file that qvconsole.qrc
// lists is painted here from simple shapes, so the pictures live in the
// repository as code and share one palette and one line width.
//
//   qvc_iconpainter QRC OUTDIR
//
// Fails when the resource list names a picture that has no drawing, or a
// drawing that the list does not name.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

// One palette for all pictures.
const QColor ink(0x2b, 0x3a, 0x4a);
const QColor white(0xff, 0xff, 0xff);
const QColor paper(0xfb, 0xfc, 0xfe);
const QColor blue(0x2f, 0x6f, 0xbf);
const QColor lightBlue(0xcf, 0xe0, 0xf5);
const QColor green(0x2e, 0x8b, 0x3a);
const QColor lightGreen(0xd3, 0xee, 0xcf);
const QColor red(0xc8, 0x33, 0x2b);
const QColor yellow(0xf3, 0xc3, 0x2c);
const QColor orange(0xe5, 0x82, 0x24);
const QColor lightOrange(0xfb, 0xe0, 0xc3);
const QColor grey(0x86, 0x8d, 0x96);
const QColor lightGrey(0xe4, 0xe7, 0xeb);
const QColor purple(0x7b, 0x4f, 0xae);
const QColor brown(0x9a, 0x6a, 0x3a);

using Draw = std::function<void(QPainter &)>;

// Round caps reach half the width past each end: a line of width 1 from x 1 to x 15 colours 0.5 to
// 15.5. Coordinates near the picture's edge have to leave room for that.
QPen pen(const QColor &c, qreal width = 1.0)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An invalid colour, QColor(), switches that part off: as fill it leaves the inside open, as line
// it drops the outline. The pen and brush stay set on the painter afterwards, so code that then
// draws on the painter directly has to set its own.
void shape(QPainter &p, const QPainterPath &path, const QColor &fill, const QColor &line = ink, qreal width = 1.0)
{
    p.setPen(line.isValid() ? pen(line, width) : Qt::NoPen);
    p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    p.drawPath(path);
}

// Corners are listed once each; closing the subpath adds the edge from the last corner back to the
// first and gives that corner a proper join.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// An outline is centred on the path, so coordinates ending in .5 put a line of width 1 on whole
// pixels. The table's rect(0.5, 1.5, 15, 12) covers columns 0 to 15 and rows 1 to 13 with sharp
// edges.
QPainterPath rect(qreal x, qreal y, qreal w, qreal h, qreal radius = 0)
{
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    else
        path.addRect(QRectF(x, y, w, h));
    return path;
}

// Takes the centre and the two radii, unlike rect, which takes the upper left corner and the size.
QPainterPath ellipse(qreal cx, qreal cy, qreal rx, qreal ry)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), rx, ry);
    return path;
}

// Takes two end points rather than a start and a length. It replaces the painter's pen and leaves
// the brush as it was.
void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2, const QColor &c = ink, qreal width = 1.0)
{
    p.setPen(pen(c, width));
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// A small pixel font for the letters some pictures carry; each glyph is
// rows of '#' and '.', all five rows high.
const std::map<char, std::vector<const char *>> glyphs = {
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'Q', {".#.", "#.#", "#.#", "#.#", ".##"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
};

// Each glyph counts its own width plus one empty column, and the gap after the last one is taken
// off again. "VC" at scale 2 gives (3+1)*2 + (3+1)*2 - 2 = 14. A letter without a glyph makes at()
// throw, so a new letter needs its entry in the font first.
int textWidth(const char *text, int scale)
{
    int width = 0;
    for (const char *c = text; *c; ++c)
        width += (int(strlen(glyphs.at(*c).front())) + 1) * scale;
    return width - scale;
}

// Paints each '#' as a square of scale by scale with no outline, so neighbouring squares meet
// without growing into the gaps. (x, y) is the upper left corner of the first glyph, and the text
// is 5 * scale high.
void text(QPainter &p, const char *text, int x, int y, int scale, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (const char *ch = text; *ch; ++ch) {
        const auto &rows = glyphs.at(*ch);
        // The first row's length is used for the whole glyph, so the rows of a glyph must be
        // equally long.
        const int width = int(strlen(rows.front()));
        for (int r = 0; r < int(rows.size()); ++r) {
            for (int k = 0; k < width; ++k) {
                if (rows[r][k] == '#')
                    p.drawRect(QRectF(x + k * scale, y + r * scale, scale, scale));
            }
        }
        // Moves on by the same one-column gap that textWidth counts; the two must agree or centred
        // text would shift.
        x += (width + 1) * scale;
    }
}

// ---- shared parts -------------------------------------------------------

// A sheet of paper with a folded corner.
void page(QPainter &p, qreal x, qreal y, qreal w, qreal h, const QColor &fill = paper)
{
    // The fold is a fixed 4 units whatever the size of the sheet, so w and h have to be larger
    // than that.
    const qreal fold = 4;
    // The sheet leaves out its upper right corner, and the triangle drawn next fills part of that
    // cut as the turned-down paper. The background shows through the rest.
    shape(p, polygon({{x, y}, {x + w - fold, y}, {x + w, y + fold}, {x + w, y + h}, {x, y + h}}), fill);
    shape(p, polygon({{x + w - fold, y}, {x + w - fold, y + fold}, {x + w, y + fold}}), lightGrey);
}

// One line for each width, 2 units apart and starting at the same x. {5, 5, 3} from y 9 draws
// lines at 9, 11 and 13, the last one shorter, like the end of a paragraph.
void textLines(QPainter &p, qreal x, qreal y, std::initializer_list<qreal> widths, const QColor &c = grey)
{
    for (qreal w : widths) {
        line(p, x, y, x + w, y, c);
        y += 2;
    }
}

// x, y, w and h describe the box around the triangle; its tip is at the middle of the right side.
// The outline is a darker shade of the fill, as in triangleLeft and bar, so that the three match
// when combined.
void triangleRight(QPainter &p, qreal x, qreal y, qreal w, qreal h, const QColor &fill)
{
    shape(p, polygon({{x, y}, {x + w, y + h / 2}, {x, y + h}}), fill, fill.darker(140));
}

// The mirror image of triangleRight within the same box, so a pair of pictures can use the same
// numbers for either direction.
void triangleLeft(QPainter &p, qreal x, qreal y, qreal w, qreal h, const QColor &fill)
{
    shape(p, polygon({{x + w, y}, {x, y + h / 2}, {x + w, y + h}}), fill, fill.darker(140));
}

void bar(QPainter &p, qreal x, qreal y, qreal w, qreal h, const QColor &fill)
{
    shape(p, rect(x, y, w, h), fill, fill.darker(140));
}

// A bent arrow from (x1,y1) to (x2,y2) through a control point, with its
// head at the end.
void curvedArrow(QPainter &p, QPointF from, QPointF control, QPointF to, const QColor &c)
{
    QPainterPath path(from);
    path.quadTo(control, to);
    p.setPen(pen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // A quadratic curve arrives at its end along the line from the control point, so this
    // difference gives the direction of the head. The control point must not coincide with the
    // end, as the length would be 0 and is divided by.
    const QPointF d = to - control;
    const qreal length = std::hypot(d.x(), d.y());
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    // The tip lies 2.5 beyond the end point and the base 1.5 before it, 3 to either side, so
    // callers must leave space past the end they pass.
    shape(p, polygon({to + u * 2.5, to - u * 1.5 + n * 3, to - u * 1.5 - n * 3}), c, c);
}

// A grid table; the header row shows what kind of table it is.
void table(QPainter &p, const QColor &header, bool dashed = false)
{
    // The order matters: first the white body and the header without outlines, then the grid, and
    // the border last so that it covers the edges of everything beneath it.
    shape(p, rect(0.5, 1.5, 15, 12), white, QColor());
    shape(p, rect(0.5, 1.5, 15, 3.5), header, QColor());
    p.setPen(pen(lightBlue.darker(115)));
    p.drawLine(QPointF(5.5, 5), QPointF(5.5, 13));
    p.drawLine(QPointF(10.5, 5), QPointF(10.5, 13));
    p.drawLine(QPointF(1, 9.5), QPointF(15, 9.5));
    // The border takes its colour from the header, which keeps the kinds of table apart by outline
    // as well.
    QPen border = pen(header.darker(160));
    if (dashed)
        border.setDashPattern({2, 1.5});
    // Dash lengths count in pen widths; the pen is 1 wide here, so the pattern is 2 units drawn
    // and 1.5 left out, less what the round caps add to each dash.
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 1.5, 15, 12));
}

// How a table's image is spread over the nodes, as a small mark at the
// lower right: 0 an image, 1 random (a die), 2 replicated (two copies),
// 3 hashed (#), 4 hashed and replicated. Drawn on whole pixels so that the
// marks stay apart at this size.
void distribution(QPainter &p, int kind)
{
    // Saving and restoring keeps the switched-off antialiasing, the pen and the brush within the
    // mark; what is drawn later on the same painter is smooth again.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor edge = orange.darker(150);
    // The frame is made of two filled squares instead of a pen: 8 by 8 in the edge colour, then 6
    // by 6 in white, which leaves an edge of exactly one pixel.
    auto box = [&](int x, int y) {
        p.setPen(Qt::NoPen);
        p.setBrush(edge);
        p.drawRect(x, y, 8, 8);
        p.setBrush(white);
        p.drawRect(x + 1, y + 1, 6, 6);
    };
    auto dot = [&](int x, int y, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(edge);
        p.drawRect(x, y, w, h);
    };
    if (kind == 4)
        box(6, 6);
    // The front box covers pixels 8 to 15 both ways. For kind 4 the box behind it starts at 6, so
    // two pixels of it, its edge and a strip of white, stay visible at the left and top. It has to
    // be drawn first.
    box(8, 8);
    // The patterns below fill the inside of the front box, pixels 9 to 14. A kind outside 0 to 4
    // would leave the box empty.
    switch (kind) {
    case 0:
        // No pen needs to be set, since box has already switched it off; the square covers the
        // whole white inside.
        p.setBrush(orange);
        p.drawRect(9, 9, 6, 6);
        break;
    case 1:
        // Dots of 2 by 2 pixels in the four corners and the middle, like the five on a die. They
        // start at 9, 11 and 13, so the six pixels are used up exactly.
        for (QPoint d : {QPoint(9, 9), QPoint(13, 9), QPoint(11, 11), QPoint(9, 13), QPoint(13, 13)})
            dot(d.x(), d.y(), 2, 2);
        break;
    case 2:
        // The first four strokes outline the rear sheet from (9, 9) and stop short where the front
        // sheet, a full 4 by 4 outline from (11, 11), covers it. Its right and lower edges are
        // therefore only 2 pixels long.
        dot(9, 9, 4, 1);
        dot(9, 9, 1, 4);
        dot(12, 9, 1, 2);
        dot(9, 12, 2, 1);
        dot(11, 11, 4, 1);
        dot(11, 11, 1, 4);
        dot(14, 11, 1, 4);
        dot(11, 14, 4, 1);
        break;
    case 3:
    case 4:
        // Two upright and two level strokes, each 6 pixels long, form the #. Kind 4 shares them
        // with kind 3 and differs only by the second box drawn earlier.
        dot(10, 9, 1, 6);
        dot(13, 9, 1, 6);
        dot(9, 10, 6, 1);
        dot(9, 13, 6, 1);
        break;
    }
    p.restore();
}

// A value type: the letters of the type on a tag coloured by its family.
void fieldTag(QPainter &p, const QColor &fill)
{
    // With its outline the tag spans the full 16 columns and rows 1 to 14, the area that the
    // letters and small pictures on it have to fit.
    shape(p, rect(0.5, 1.5, 15, 13, 2), fill, fill.darker(150));
}

void fieldLetters(QPainter &p, const char *letters, const QColor &fill)
{
    fieldTag(p, fill);
    // Centres the letters on the 16 units of the picture: "VC" is 14 wide and starts at x 1, "C"
    // is 6 wide and starts at x 5. At scale 2 the text is 10 high, from y 3 to 13. More than two
    // letters of normal width would not fit.
    const int width = textWidth(letters, 2);
    text(p, letters, (16 - width) / 2, 3, 2, fill.darker(260));
}

void clockFace(QPainter &p, qreal cx, qreal cy, qreal r)
{
    shape(p, ellipse(cx, cy, r, r), white, ink);
    // The longer hand points straight up; the shorter one goes right and slightly down, since y
    // grows downwards. Both lengths follow the radius, so the face can be drawn at different
    // sizes.
    line(p, cx, cy, cx, cy - r * 0.65);
    line(p, cx, cy, cx + r * 0.5, cy + r * 0.2);
}

void calendar(QPainter &p, qreal x, qreal y, qreal w, qreal h)
{
    shape(p, rect(x, y, w, h, 1), white, ink);
    // The red heading is drawn over the top 3 units of the sheet, so the body has to come first.
    shape(p, rect(x, y, w, 3, 1), red, ink);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    // The limits keep the dots off the right and lower edges whatever the size. For a sheet of 9
    // by 10 at (3.5, 3) the rows fall at 8 and 10.5 and the columns at 5.5, 8 and 10.5: six dots.
    for (qreal yy = y + 5; yy < y + h - 1; yy += 2.5) {
        for (qreal xx = x + 2; xx < x + w - 1; xx += 2.5)
            p.drawRect(QRectF(xx, yy, 1.2, 1.2));
    }
}

void person(QPainter &p, qreal cx, qreal top, const QColor &shirt, qreal scale = 1.0)
{
    QPainterPath body;
    body.moveTo(cx - 5 * scale, top + 13 * scale);
    // The curve only rises to 8.5 * scale below top, halfway in, although its control points lie
    // at 7. That leaves a narrow gap under the head, which ends at 7. The whole figure is 13 *
    // scale high and 10 * scale wide.
    body.cubicTo(cx - 5 * scale, top + 7 * scale, cx + 5 * scale, top + 7 * scale, cx + 5 * scale, top + 13 * scale);
    body.closeSubpath();
    shape(p, body, shirt, shirt.darker(160));
    shape(p, ellipse(cx, top + 4 * scale, 3 * scale, 3 * scale), QColor(0xf1, 0xc2, 0x9b), QColor(0xa0, 0x70, 0x50));
}

void bookmark(QPainter &p, qreal x, qreal y, qreal w, qreal h)
{
    // The notch at the foot is half as deep as the ribbon is wide, which gives its sides a slope
    // of 45 degrees. A ribbon of 7 by 13 at y 1.5 has its notch at y 11.
    shape(p, polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x + w / 2, y + h - w / 2}, {x, y + h}}), blue,
          blue.darker(150));
}

void plug(QPainter &p, qreal x, qreal y, bool prongsRight)
{
    // A plug body 5 wide and 6 high at (x, y), its prongs on one side.
    shape(p, rect(x, y, 5, 6, 1), grey, ink);
    // Each prong is 3 long and is drawn from left to right; on the left side it therefore starts 3
    // before the body and ends at it. A plug takes up 8 units in all.
    const qreal px = prongsRight ? x + 5 : x - 3;
    line(p, px, y + 1.5, px + 3, y + 1.5);
    line(p, px, y + 4.5, px + 3, y + 4.5);
}

void gear(QPainter &p, qreal cx, qreal cy, qreal r, const QColor &fill)
{
    QPainterPath teeth;
    const int count = 8;
    for (int i = 0; i < count * 2; ++i) {
        // Sixteen steps of 22.5 degrees go round the circle, by turns at the full radius for a
        // tooth and at 0.72 of it for a gap. Each step ends at the angle where the next begins, so
        // the line that joins them is the straight flank of a tooth.
        const qreal a0 = (i - 0.5) * M_PI / count;
        const qreal a1 = (i + 0.5) * M_PI / count;
        const qreal rr = (i % 2 == 0) ? r : r * 0.72;
        const QPointF p0(cx + rr * std::cos(a0), cy + rr * std::sin(a0));
        const QPointF p1(cx + rr * std::cos(a1), cy + rr * std::sin(a1));
        if (i == 0)
            teeth.moveTo(p0);
        else
            teeth.lineTo(p0);
        teeth.lineTo(p1);
    }
    teeth.closeSubpath();
    teeth.addEllipse(QPointF(cx, cy), r * 0.3, r * 0.3);
    // With the odd-even rule the inner circle counts as outside, so the hub is a real hole through
    // which the background shows.
    teeth.setFillRule(Qt::OddEvenFill);
    shape(p, teeth, fill, fill.darker(170));
}

void cylinder(QPainter &p, qreal x, qreal y, qreal w, qreal h, const QColor &fill)
{
    // The rounding follows the width alone, so h has to be at least 2 * w / 5 for the straight
    // sides to exist.
    const qreal ry = w / 5;
    QPainterPath body;
    body.moveTo(x, y + ry);
    body.lineTo(x, y + h - ry);
    // Angles start at the right and grow anticlockwise: from 180 by 180 runs from the left through
    // the lowest point to the right, the curved foot.
    body.arcTo(QRectF(x, y + h - 2 * ry, w, 2 * ry), 180, 180);
    body.lineTo(x + w, y + ry);
    // From 0 by -180 also runs through the lowest point, back to the left, so the body ends along
    // the front rim of the lid. The lighter ellipse drawn afterwards closes the top.
    body.arcTo(QRectF(x, y, w, 2 * ry), 0, -180);
    shape(p, body, fill, fill.darker(170));
    shape(p, ellipse(x + w / 2, y + ry, w / 2, ry), fill.lighter(130), fill.darker(170));
}

// ---- the pictures ----------------------------------------------------------

std::map<QString, Draw> pictures()
{
    // The key is the file name exactly as the resource list spells it, because main compares the
    // two in both directions. Each function draws on a transparent picture of 16 by 16 units with
    // antialiasing on. The large logo and the animated busy indicator are not in this map; main
    // makes them by name.
    std::map<QString, Draw> all;

    // Outcomes and messages.
    all["tick16.png"] = [](QPainter &p) {
        QPainterPath path(QPointF(2.5, 8.5));
        path.lineTo(6.5, 12.5);
        path.lineTo(13.5, 3.5);
        // No brush is set here: a new painter has none, so the open path is stroked and not
        // filled. This relies on the tick being the first thing drawn.
        p.setPen(pen(green, 3));
        p.drawPath(path);
    };
    all["cross16.png"] = [](QPainter &p) {
        line(p, 3.5, 3.5, 12.5, 12.5, red, 3);
        line(p, 12.5, 3.5, 3.5, 12.5, red, 3);
    };
    all["stop16.png"] = [](QPainter &p) {
        QPainterPath octagon;
        for (int i = 0; i < 8; ++i) {
            // The half step turns the corners by 22.5 degrees, which puts flat sides at the top,
            // bottom, left and right instead of points.
            const qreal a = (i + 0.5) * M_PI / 4;
            const QPointF point(8 + 7.3 * std::cos(a), 8 + 7.3 * std::sin(a));
            i == 0 ? octagon.moveTo(point) : octagon.lineTo(point);
        }
        octagon.closeSubpath();
        shape(p, octagon, red, red.darker(150));
        shape(p, rect(3.5, 6.5, 9, 3), white, QColor());
    };
    all["error16.png"] = [](QPainter &p) {
        shape(p, ellipse(8, 8, 7, 7), red, red.darker(150));
        line(p, 5.5, 5.5, 10.5, 10.5, white, 2);
        line(p, 10.5, 5.5, 5.5, 10.5, white, 2);
    };
    all["warning16.png"] = [](QPainter &p) {
        shape(p, polygon({{8, 1}, {15.5, 14.5}, {0.5, 14.5}}), yellow, QColor(0x9a, 0x74, 0x00));
        shape(p, rect(7.2, 5, 1.6, 5.5, 0.6), ink, QColor());
        shape(p, ellipse(8, 12.4, 1, 1), ink, QColor());
    };
    all["info16.png"] = [](QPainter &p) {
        shape(p, ellipse(8, 8, 7, 7), blue, blue.darker(150));
        shape(p, ellipse(8, 4.7, 1.2, 1.2), white, QColor());
        shape(p, rect(7, 7, 2, 5.5), white, QColor());
    };

    // Files and editing.
    all["save16.png"] = [](QPainter &p) {
        shape(p, polygon({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}}), blue, blue.darker(160));
        shape(p, rect(4.5, 1.5, 7, 5), white, blue.darker(160));
        shape(p, rect(9, 2.5, 1.5, 3), blue, QColor());
        shape(p, rect(3.5, 9.5, 9, 5), lightGrey, blue.darker(160));
    };
    all["openfile16.png"] = [](QPainter &p) {
        shape(p, polygon({{0.5, 3.5}, {5.5, 3.5}, {7, 5}, {13.5, 5}, {13.5, 13.5}, {0.5, 13.5}}),
              yellow.darker(115), QColor(0x9a, 0x74, 0x00));
        shape(p, polygon({{3, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {0.5, 13.5}}), yellow, QColor(0x9a, 0x74, 0x00));
    };
    all["clear16.png"] = [](QPainter &p) {
        // An eraser lying on its side.
        p.save();
        // Moves the origin to the centre first, so the rotation turns the eraser about its middle
        // and its parts can be given relative to that point. After the restore the base line is
        // drawn level.
        p.translate(8, 8);
        p.rotate(-35);
        shape(p, rect(-7, -3, 8, 6, 1), red.lighter(130), red.darker(130));
        shape(p, rect(1, -3, 6, 6, 1), white, grey);
        p.restore();
        line(p, 2, 14.5, 14, 14.5, grey);
    };
    all["cut16.png"] = [](QPainter &p) {
        line(p, 4.5, 1.5, 10, 10, grey.darker(130), 1.5);
        line(p, 11.5, 1.5, 6, 10, grey.darker(130), 1.5);
        // The handles have no fill, so the ends of the blades and the background remain visible
        // inside the rings.
        shape(p, ellipse(4.5, 12, 2.5, 2.5), QColor(), red, 1.5);
        shape(p, ellipse(11.5, 12, 2.5, 2.5), QColor(), red, 1.5);
    };
    all["copy16.png"] = [](QPainter &p) {
        page(p, 1.5, 1.5, 9, 10);
        // The second sheet is drawn over the first, and the lines of text go on the front one
        // only.
        page(p, 5.5, 4.5, 9, 10);
        textLines(p, 7, 9, {5, 5, 3});
    };
    all["paste16.png"] = [](QPainter &p) {
        shape(p, rect(1.5, 2.5, 10, 12.5, 1), brown, brown.darker(150));
        shape(p, rect(4, 1, 5, 3, 1), lightGrey, ink);
        page(p, 6.5, 6.5, 8, 9);
        textLines(p, 8, 10, {4, 4, 3});
    };
    all["undo16.png"] = [](QPainter &p) {
        curvedArrow(p, QPointF(13, 12), QPointF(12, 3), QPointF(4, 5.5), blue);
    };
    all["redo16.png"] = [](QPainter &p) {
        curvedArrow(p, QPointF(3, 12), QPointF(4, 3), QPointF(12, 5.5), blue);
    };
    all["search16.png"] = [](QPainter &p) {
        // The handle starts inside the circle of the lens, which is drawn over it, so that no gap
        // shows where they meet.
        line(p, 9.5, 9.5, 14, 14, brown.darker(120), 3);
        shape(p, ellipse(6.5, 6.5, 5, 5), lightBlue, ink, 1.5);
        line(p, 4.5, 5, 5.5, 4, white, 1.2);
    };
    all["refresh16.png"] = [](QPainter &p) {
        QPainterPath arc;
        // Moves to the start of the arc without drawing; otherwise a line would lead there from
        // the origin. The arc goes from 60 degrees anticlockwise by 270, leaving the gap at the
        // right, and the arrowhead sits at its starting end near (10.75, 3.2).
        arc.arcMoveTo(QRectF(2.5, 2.5, 11, 11), 60);
        arc.arcTo(QRectF(2.5, 2.5, 11, 11), 60, 270);
        p.setPen(pen(green, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        shape(p, polygon({{9.5, 0.5}, {14, 3.5}, {9.5, 6.5}}), green, green);
    };

    // SQL texts and running them.
    all["sql16.png"] = [](QPainter &p) {
        page(p, 1.5, 0.5, 13, 15);
        // At scale 1 the three letters are 4 + 4 + 4 - 1 = 11 wide, so from x 3 they end at 14,
        // just within the sheet's right edge at 14.5.
        text(p, "SQL", 3, 6, 1, blue);
        textLines(p, 3.5, 12.5, {8});
    };
    all["sqlscript16.png"] = [](QPainter &p) {
        page(p, 1.5, 0.5, 11, 15);
        textLines(p, 3.5, 4.5, {5, 6, 4, 6, 5}, blue);
        triangleRight(p, 9.5, 8.5, 6, 7, green);
    };
    all["play16.png"] = [](QPainter &p) { triangleRight(p, 3.5, 2.5, 10, 11, green); };
    all["playfrom16.png"] = [](QPainter &p) {
        bar(p, 1.5, 2.5, 2, 11, blue);
        triangleRight(p, 5.5, 2.5, 9, 11, green);
    };
    all["playto16.png"] = [](QPainter &p) {
        triangleRight(p, 1.5, 2.5, 9, 11, green);
        bar(p, 12.5, 2.5, 2, 11, blue);
    };
    all["playselection16.png"] = [](QPainter &p) {
        shape(p, rect(0.5, 4.5, 9, 7), lightBlue, blue);
        textLines(p, 2, 6.5, {5, 6, 4}, blue);
        triangleRight(p, 7.5, 3.5, 8, 9, green);
    };
    all["playdebug16.png"] = [](QPainter &p) {
        triangleRight(p, 1.5, 1.5, 9, 10, green);
        // A small bug.
        for (qreal y : {10.0, 12.0, 14.0}) {
            // The legs run straight across; the body drawn next, from x 9 to 14, covers their
            // middle and leaves the ends showing on both sides.
            line(p, 8, y, 15, y - 0.5, ink);
        }
        shape(p, ellipse(11.5, 12, 2.5, 3.2), red, red.darker(160));
        line(p, 11.5, 9, 11.5, 15, ink);
    };
    all["playstep16.png"] = [](QPainter &p) {
        textLines(p, 7, 3.5, {8}, grey);
        textLines(p, 7, 12.5, {8}, grey);
        // The control point lies below the start and level with the end, so the arrow leaves
        // downwards and arrives pointing right.
        curvedArrow(p, QPointF(2, 3.5), QPointF(2, 12.5), QPointF(5.5, 12.5), blue);
    };
    all["pause16.png"] = [](QPainter &p) {
        bar(p, 3.5, 2.5, 3, 11, blue);
        bar(p, 9.5, 2.5, 3, 11, blue);
    };

    // Moving about.
    all["fullleft16.png"] = [](QPainter &p) {
        bar(p, 2.5, 3.5, 2, 9, blue);
        triangleLeft(p, 5.5, 3.5, 8, 9, blue);
    };
    all["left16.png"] = [](QPainter &p) { triangleLeft(p, 3.5, 3.5, 8, 9, blue); };
    all["right16.png"] = [](QPainter &p) { triangleRight(p, 4.5, 3.5, 8, 9, blue); };
    all["fullright16.png"] = [](QPainter &p) {
        triangleRight(p, 2.5, 3.5, 8, 9, blue);
        bar(p, 11.5, 3.5, 2, 9, blue);
    };
    // The text is the same as in the picture for less indentation below; only the direction of the
    // triangle tells them apart, so the line positions should change together.
    all["indentmore16.png"] = [](QPainter &p) {
        textLines(p, 1.5, 2.5, {13}, ink);
        textLines(p, 7.5, 5.5, {7, 7, 7}, ink);
        textLines(p, 1.5, 13.5, {13}, ink);
        triangleRight(p, 1.5, 5.5, 4, 6, blue);
    };
    all["indentless16.png"] = [](QPainter &p) {
        textLines(p, 1.5, 2.5, {13}, ink);
        textLines(p, 7.5, 5.5, {7, 7, 7}, ink);
        textLines(p, 1.5, 13.5, {13}, ink);
        triangleLeft(p, 1.5, 5.5, 4, 6, blue);
    };
    all["bookmark16.png"] = [](QPainter &p) { bookmark(p, 4.5, 1.5, 7, 13); };
    all["bookmarknext16.png"] = [](QPainter &p) {
        bookmark(p, 1.5, 1.5, 7, 13);
        shape(p, polygon({{10, 8.5}, {15.5, 8.5}, {12.75, 13.5}}), green, green.darker(140));
        line(p, 12.75, 3, 12.75, 9, green, 2);
    };
    all["bookmarkprev16.png"] = [](QPainter &p) {
        bookmark(p, 1.5, 1.5, 7, 13);
        shape(p, polygon({{10, 7.5}, {15.5, 7.5}, {12.75, 2.5}}), green, green.darker(140));
        line(p, 12.75, 7, 12.75, 13, green, 2);
    };
    all["brk16.png"] = [](QPainter &p) { shape(p, ellipse(8, 8, 6, 6), red, red.darker(150)); };
    all["yellowarrow16.png"] = [](QPainter &p) {
        shape(p, polygon({{1.5, 5.5}, {8.5, 5.5}, {8.5, 1.5}, {15, 8}, {8.5, 14.5}, {8.5, 10.5}, {1.5, 10.5}}), yellow,
              QColor(0x9a, 0x74, 0x00));
    };

    // Connections and the application.
    all["connect16.png"] = [](QPainter &p) {
        // The two plugs are spaced so that their prongs fall on the same stretch, x 7.5 to 10.5,
        // and join the bodies. In the disconnected picture the prongs end at 8.5 and begin again
        // at 9.5, leaving a gap of one unit for the sparks.
        plug(p, 2.5, 5, true);
        plug(p, 10.5, 5, false);
        line(p, 0.5, 8, 2.5, 8, ink, 1.5);
        line(p, 15.5, 8, 13.5, 8, ink, 1.5);
        shape(p, ellipse(8.5, 13.5, 1.8, 1.8), green, green.darker(150));
    };
    all["disconnect16.png"] = [](QPainter &p) {
        plug(p, 0.5, 5, true);
        plug(p, 12.5, 5, false);
        line(p, 7, 3, 6.5, 1, red, 1.2);
        line(p, 8.5, 2.5, 9.5, 0.5, red, 1.2);
        line(p, 7, 13, 6.5, 15, red, 1.2);
        line(p, 8.5, 13.5, 9.5, 15.5, red, 1.2);
    };
    all["reconnect16.png"] = [](QPainter &p) {
        plug(p, 2.5, 5, true);
        plug(p, 10.5, 5, false);
        // The control points lie outside the picture, at y -1 and 17, but a quadratic curve goes
        // only half of the way towards them: this one passes y 1 at its middle, the lower one y
        // 15.
        curvedArrow(p, QPointF(2, 3.5), QPointF(8, -1), QPointF(13, 2.5), green);
        curvedArrow(p, QPointF(14, 12.5), QPointF(8, 17), QPointF(3, 13.5), green);
    };
    all["qvconsole16.png"] = [](QPainter &p) {
        cylinder(p, 1, 1, 9, 12, blue);
        shape(p, rect(5.5, 6.5, 10, 9, 1.5), ink, ink.darker(130));
        line(p, 7.5, 9, 9.5, 11, white, 1.2);
        line(p, 9.5, 11, 7.5, 13, white, 1.2);
        line(p, 10.5, 13.5, 13.5, 13.5, white, 1.2);
    };
    all["configure16.png"] = [](QPainter &p) { gear(p, 8, 8, 7.2, grey); };
    all["system16.png"] = [](QPainter &p) {
        shape(p, rect(3.5, 0.5, 9, 15, 1), lightGrey, ink);
        for (qreal y : {2.5, 5.5, 8.5}) {
            shape(p, rect(5, y, 6, 2), grey, QColor());
            shape(p, ellipse(10.2, y + 1, 0.7, 0.7), green, QColor());
        }
        shape(p, ellipse(8, 12.8, 1.3, 1.3), blue, QColor());
    };
    all["connector16.png"] = [](QPainter &p) {
        shape(p, rect(0.5, 0.5, 6, 6, 1), lightBlue, blue);
        shape(p, rect(9.5, 9.5, 6, 6, 1), lightOrange, orange);
        QPainterPath link(QPointF(6.5, 3.5));
        // Both control points are the same corner, (12.5, 3.5), so the link leaves the first box
        // to the right, bends there and enters the second box from above.
        link.cubicTo(QPointF(12.5, 3.5), QPointF(12.5, 3.5), QPointF(12.5, 9.5));
        p.setPen(pen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(link);
    };
    all["plugin16.png"] = [](QPainter &p) {
        // A puzzle piece.
        QPainterPath piece;
        piece.addRect(QRectF(1.5, 4.5, 10, 10));
        QPainterPath knob;
        knob.addEllipse(QPointF(6.5, 3.5), 2.2, 2.2);
        knob.addEllipse(QPointF(12.5, 9.5), 2.2, 2.2);
        // Uniting the square with its knobs gives one outline; drawn separately, the edges would
        // show inside the piece.
        shape(p, piece.united(knob), green.lighter(140), green.darker(130));
    };
    all["queue16.png"] = [](QPainter &p) {
        for (qreal x : {0.5, 5.5, 10.5})
            shape(p, rect(x, 5.5, 4, 5, 1), lightBlue, blue);
        shape(p, polygon({{10, 12}, {15.5, 14}, {10, 16}}), green, QColor());
        line(p, 1, 14, 11, 14, green, 1.5);
    };
    all["schema16.png"] = [](QPainter &p) { cylinder(p, 2, 1, 12, 14, purple); };
    all["script-16.png"] = [](QPainter &p) {
        const QColor parchment(0xf6, 0xe7, 0xbf);
        shape(p, rect(3.5, 1.5, 10, 13), parchment, brown);
        shape(p, ellipse(3.5, 3, 1.8, 1.8), parchment.darker(110), brown);
        shape(p, ellipse(13.5, 13.5, 1.8, 1.8), parchment.darker(110), brown);
        textLines(p, 5.5, 5.5, {6, 5, 6, 4}, brown);
    };
    all["scriptenv16.png"] = [](QPainter &p) {
        shape(p, rect(0.5, 1.5, 15, 12, 1.5), ink, ink.darker(130));
        shape(p, rect(0.5, 1.5, 15, 2.5, 1.5), grey, QColor());
        line(p, 3, 6.5, 5.5, 8.5, lightGreen, 1.3);
        line(p, 5.5, 8.5, 3, 10.5, lightGreen, 1.3);
        line(p, 7, 11, 11, 11, lightGreen, 1.3);
    };
    all["shield16.png"] = [](QPainter &p) {
        QPainterPath shield(QPointF(8, 0.5));
        shield.lineTo(14.5, 2.5);
        shield.cubicTo(14.5, 9, 12, 13, 8, 15.5);
        shield.cubicTo(4, 13, 1.5, 9, 1.5, 2.5);
        shield.closeSubpath();
        shape(p, shield, blue, blue.darker(160));
        line(p, 8, 2.5, 8, 13.5, white, 2);
    };
    all["user16.png"] = [](QPainter &p) { person(p, 8, 1.5, blue); };
    all["users16.png"] = [](QPainter &p) {
        // The person at the back is drawn first and is partly covered by the one in front.
        person(p, 10.5, 1, green, 0.9);
        person(p, 6, 3.2, blue, 0.9);
    };
    all["grant16.png"] = [](QPainter &p) {
        // A key: the privilege may be passed on.
        shape(p, ellipse(4.5, 5.5, 3.5, 3.5), yellow, QColor(0x9a, 0x74, 0x00));
        shape(p, ellipse(4.5, 5.5, 1.2, 1.2), white, QColor(0x9a, 0x74, 0x00));
        line(p, 7, 8, 14, 15, QColor(0x9a, 0x74, 0x00), 2);
        line(p, 12, 13, 14, 11, QColor(0x9a, 0x74, 0x00), 1.5);
        line(p, 10, 11, 11.5, 9.5, QColor(0x9a, 0x74, 0x00), 1.5);
    };
    // Draws nothing on purpose: the entry makes main write a fully transparent picture instead of
    // reporting a listed name without a drawing.
    all["spacer16.png"] = [](QPainter &) {};

    // The About dialog's links.
    all["brenvik-icon-sm.png"] = [](QPainter &p) {
        // A globe: the web site.
        shape(p, ellipse(8, 8, 7, 7), lightBlue, blue);
        p.setPen(pen(blue));
        // Without this the narrow ellipse below would be filled with the brush left by shape and
        // hide part of the globe.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 3, 7);
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
        // The two upper and lower parallels are shorter than the middle line because the circle is
        // narrower there; at 3.5 from the centre its half width is about 6.1.
        p.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
        p.drawLine(QPointF(2.5, 11.5), QPointF(13.5, 11.5));
    };
    all["facebook-icon-sm.png"] = [](QPainter &p) {
        // Two speech bubbles: news and views.
        shape(p, rect(0.5, 0.5, 10, 7, 2), lightBlue, blue);
        shape(p, polygon({{3, 7.5}, {3, 10}, {5.5, 7.5}}), lightBlue, blue);
        shape(p, rect(5.5, 6.5, 10, 7, 2), blue, blue.darker(150));
        shape(p, polygon({{13, 13.5}, {13, 15.5}, {10.5, 13.5}}), blue, blue.darker(150));
        textLines(p, 7.5, 9, {6, 4}, white);
    };
    all["twitter-icon-sm.png"] = [](QPainter &p) {
        // A bell: follow and be told.
        QPainterPath bell(QPointF(8, 2));
        bell.cubicTo(12.5, 2, 12, 7, 13, 10);
        bell.lineTo(14.5, 12.5);
        bell.lineTo(1.5, 12.5);
        bell.lineTo(3, 10);
        bell.cubicTo(4, 7, 3.5, 2, 8, 2);
        shape(p, bell, QColor(0x5b, 0xae, 0xe6), QColor(0x2b, 0x6e, 0xa0));
        shape(p, ellipse(8, 14, 1.8, 1.5), QColor(0x2b, 0x6e, 0xa0), QColor());
        shape(p, ellipse(8, 1.5, 1, 1), QColor(0x2b, 0x6e, 0xa0), QColor());
    };
    all["blogger-icon-sm.png"] = [](QPainter &p) {
        // A page being written: the blog.
        shape(p, rect(1.5, 1.5, 10, 13, 1), lightOrange, orange.darker(130));
        textLines(p, 3.5, 4.5, {6, 6, 4, 5}, orange.darker(130));
        p.save();
        // The origin moves to the pencil's turning point, so its shaft and tip share one rotation;
        // the tip is at 5.5 along the turned axis.
        p.translate(12, 9);
        p.rotate(35);
        shape(p, rect(-1.2, -7, 2.4, 10), orange, orange.darker(160));
        shape(p, polygon({{-1.2, 3}, {1.2, 3}, {0, 5.5}}), ink, QColor());
        p.restore();
    };
    all["linkedin-icon-sm.png"] = [](QPainter &p) {
        // A group of people: the community forum.
        person(p, 4, 3.5, grey, 0.75);
        person(p, 12, 3.5, grey, 0.75);
        person(p, 8, 2, blue, 0.95);
    };

    // Object tree: columns by value type.
    all["field16.png"] = [](QPainter &p) {
        shape(p, rect(4.5, 0.5, 7, 15), white, blue.darker(130));
        shape(p, rect(4.5, 0.5, 7, 3.5), lightBlue.darker(110), QColor());
        for (qreal y : {6.5, 9.5, 12.5})
            line(p, 5, y, 11, y, lightBlue.darker(115));
    };
    all["field_c16.png"] = [](QPainter &p) { fieldLetters(p, "C", lightGreen); };
    all["field_vc16.png"] = [](QPainter &p) { fieldLetters(p, "VC", lightGreen); };
    all["field_b16.png"] = [](QPainter &p) { fieldLetters(p, "B", lightOrange); };
    all["field_vb16.png"] = [](QPainter &p) { fieldLetters(p, "VB", lightOrange); };
    all["field_i16.png"] = [](QPainter &p) { fieldLetters(p, "I", lightBlue); };
    all["field_n16.png"] = [](QPainter &p) { fieldLetters(p, "N", lightBlue); };
    all["field_d16.png"] = [](QPainter &p) {
        fieldTag(p, lightGrey);
        calendar(p, 3.5, 3, 9, 10);
    };
    all["field_t16.png"] = [](QPainter &p) {
        fieldTag(p, lightGrey);
        clockFace(p, 8, 8, 5);
    };
    all["field_ts16.png"] = [](QPainter &p) {
        fieldTag(p, lightGrey);
        calendar(p, 2, 2.5, 8, 9);
        clockFace(p, 10.5, 10, 3.8);
    };
    all["field_int16.png"] = [](QPainter &p) {
        // An hourglass: a span of time.
        fieldTag(p, lightGrey);
        shape(p, polygon({{4.5, 3}, {11.5, 3}, {8.6, 8}, {11.5, 13}, {4.5, 13}, {7.4, 8}}), white, ink);
        shape(p, polygon({{6, 12.3}, {10, 12.3}, {8, 10}}), yellow.darker(110), QColor());
        line(p, 3.5, 3, 12.5, 3, brown, 1.5);
        line(p, 3.5, 13, 12.5, 13, brown, 1.5);
    };

    // Object tree: tables and views, by how their images are spread.
    const QColor tableHeader = blue;
    const QColor systemHeader = grey.darker(115);
    const QColor viewHeader = green;
    // The header colours are captured by value: the drawings run after this function has returned
    // and its local variables are gone.
    all["table16.png"] = [=](QPainter &p) { table(p, tableHeader); };
    all["systable16.png"] = [=](QPainter &p) { table(p, systemHeader); };
    all["view16.png"] = [=](QPainter &p) { table(p, viewHeader); };
    // Makes fifteen pictures, five kinds for each of the three headers, under names such as
    // table0-16.png and view4-16.png. Each drawing holds its own copy of kind; a reference would
    // outlive the loop variable.
    for (int kind = 0; kind <= 4; ++kind) {
        all[QStringLiteral("table%1-16.png").arg(kind)] = [=](QPainter &p) {
            table(p, tableHeader);
            // The mark has to follow the table, since it covers the lower right of the grid.
            distribution(p, kind);
        };
        all[QStringLiteral("systable%1-16.png").arg(kind)] = [=](QPainter &p) {
            table(p, systemHeader);
            distribution(p, kind);
        };
        all[QStringLiteral("view%1-16.png").arg(kind)] = [=](QPainter &p) {
            table(p, viewHeader);
            distribution(p, kind);
        };
    }
    all["exttable16.png"] = [](QPainter &p) {
        table(p, orange);
        shape(p, ellipse(12, 12, 3.6, 3.6), white, orange.darker(140));
        line(p, 10.3, 13.7, 13.3, 10.7, orange.darker(140), 1.3);
        line(p, 11, 10.7, 13.3, 10.7, orange.darker(140), 1.3);
        line(p, 13.3, 10.7, 13.3, 13, orange.darker(140), 1.3);
    };
    all["temptable16.png"] = [](QPainter &p) {
        // The dashed border sets this table apart from the others, which use a solid one.
        table(p, yellow.darker(110), true);
        clockFace(p, 12, 12, 3.5);
    };

    // Share labels of the RAM usage bar.
    all["bluesquare16.png"] = [](QPainter &p) { shape(p, rect(2.5, 2.5, 11, 11, 1), blue, blue.darker(150)); };
    all["greensquare16.png"] = [](QPainter &p) { shape(p, rect(2.5, 2.5, 11, 11, 1), green, green.darker(150)); };
    all["redsquare16.png"] = [](QPainter &p) { shape(p, rect(2.5, 2.5, 11, 11, 1), red, red.darker(150)); };

    return all;
}

// The About dialog's large picture: the console in front of its database.
QImage logo()
{
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Lets the logo be drawn in the same 16-unit coordinates as the small pictures, 96 / 6 = 16.
    // Line widths grow as well: 0.4 becomes 2.4 pixels, which is why thinner lines are passed
    // here.
    p.scale(6, 6);
    cylinder(p, 0.5, 0.5, 11, 14, blue);
    for (qreal y : {5.0, 8.5}) {
        QPainterPath rim;
        rim.moveTo(0.5, y);
        // The lower half of an ellipse centred on y. Its half height, 2.2, equals the rounding
        // that cylinder derives from the width, 11 / 5, so these rims run parallel to the foot.
        rim.arcTo(QRectF(0.5, y - 2.2, 11, 4.4), 180, 180);
        p.setPen(pen(blue.darker(170), 0.3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(rim);
    }
    shape(p, rect(5.5, 6.5, 10, 9, 1), ink, ink.darker(130), 0.4);
    shape(p, rect(5.5, 6.5, 10, 1.6, 1), grey, QColor());
    line(p, 7.3, 9.5, 9.2, 11.2, white, 0.8);
    line(p, 9.2, 11.2, 7.3, 12.9, white, 0.8);
    line(p, 10.3, 13.2, 13.5, 13.2, lightGreen, 0.8);
    return image;
}

// ---- a small animated GIF writer for the busy indicator --------------------

void put16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// LZW data with a fixed 9-bit code width: a clear code before every run of
// at most 250 literal codes keeps the decoder's table from ever growing to
// the next width. The pictures are tiny, so the missing compression costs
// nothing worth having.
QByteArray lzw(const QByteArray &indices)
{
    // Codes 0 to 255 stand for the palette indices themselves; these two are the next ones after
    // them, which follows from the minimum code size of 8 written below.
    const int clear = 256;
    const int end = 257;
    QByteArray bits;
    quint32 accumulator = 0;
    int filled = 0;
    auto put = [&](int code) {
        // Codes are packed from the lowest bit up. Clear (256) into an empty accumulator writes a
        // 0 byte and keeps one bit, 1; index 5 then becomes 5 * 2 + 1 = 11, written as 0b, with
        // two bits left over. At most 7 bits remain between calls, so 16 are held at the peak.
        accumulator |= quint32(code) << filled;
        filled += 9;
        while (filled >= 8) {
            bits.append(char(accumulator & 0xff));
            accumulator >>= 8;
            filled -= 8;
        }
    };
    for (qsizetype i = 0; i < indices.size(); ++i) {
        // A decoder adds a table entry for each code after the first, from 258 on. 250 literals
        // add 249 entries, up to 506, so the table stays below 512, where the codes would widen to
        // 10 bits. A much longer run would break the fixed width.
        if (i % 250 == 0)
            put(clear);
        // Goes through quint8 because char may be signed: an index above 127 would otherwise turn
        // negative and set bits beyond the nine of its code.
        put(quint8(indices.at(i)));
    }
    put(end);
    // Writes the last incomplete byte, its unused upper bits 0. Without it the end code could be
    // cut off.
    if (filled > 0)
        bits.append(char(accumulator & 0xff));
    QByteArray blocks;
    blocks.append(char(8)); // minimum code size
    // The data is split into pieces that one length byte can describe. A frame of 256 pixels needs
    // 256 indices, two clear codes and the end: 259 * 9 bits make 292 bytes, in pieces of 255 and
    // 37.
    for (qsizetype i = 0; i < bits.size(); i += 255) {
        const QByteArray chunk = bits.mid(i, 255);
        blocks.append(char(chunk.size()));
        blocks.append(chunk);
    }
    // A piece of length 0 marks the end of the picture's data.
    blocks.append(char(0));
    return blocks;
}

// Frames share one palette: index 0 is transparent, the others are the
// colours the frames use (at most 255 of them).
QByteArray animatedGif(const QList<QImage> &frames, int delayCentiseconds)
{
    // Entry 0 only reserves the place of the transparent index; its black is not meant to be seen.
    QList<QRgb> palette{qRgb(0, 0, 0)};
    QList<QByteArray> indexed;
    for (const QImage &frame : frames) {
        // Gives the colour channels without the alpha multiplied in, so half-covered pixels at the
        // edge of a shape keep their colour.
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        QByteArray pixels;
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb c = argb.pixel(x, y);
                // GIF knows only clear or solid pixels, so alpha is cut at the middle: 127 becomes
                // index 0, 128 becomes the full colour.
                if (qAlpha(c) < 128) {
                    pixels.append(char(0));
                    continue;
                }
                const QRgb opaque = qRgb(qRed(c), qGreen(c), qBlue(c));
                // The search starts at 1, so that real black is given an entry of its own and does
                // not become transparent.
                qsizetype index = palette.indexOf(opaque, 1);
                if (index < 0) {
                    // Index 255 is the last that fits a byte. Once the palette is full, further
                    // new colours are shown in the first colour found, not in the nearest one.
                    if (palette.size() == 256)
                        index = 1;
                    else {
                        palette.append(opaque);
                        index = palette.size() - 1;
                    }
                }
                pixels.append(char(index));
            }
        }
        indexed.append(pixels);
    }
    // The list must hold at least one frame. The first one's size is written for all of them, so
    // the frames have to be equally large.
    const int width = frames.first().width();
    const int height = frames.first().height();

    QByteArray out("GIF89a");
    put16(out, width);
    put16(out, height);
    out.append(char(0xf7)); // global colour table of 256 entries
    out.append(char(0));
    out.append(char(0));
    // The table has its full 256 entries even when fewer colours are used, because the header byte
    // above announces that size; the rest is filled with black.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < palette.size() ? palette.at(i) : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Loop for ever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    // A repeat count of 0 means without end; the zero byte after it closes this block.
    put16(out, 0);
    out.append(char(0));
    for (const QByteArray &pixels : std::as_const(indexed)) {
        // Each frame replaces the previous one and keeps index 0 clear.
        out.append("\x21\xf9\x04", 3);
        out.append(char(0x09)); // dispose to background, transparent colour
        put16(out, delayCentiseconds);
        // The first zero names index 0 as the transparent one, matching the palette built above;
        // the second ends the block.
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2c));
        // Each frame is placed at (0, 0) and covers the whole picture, and it has no colour table
        // of its own, so the shared one applies.
        put16(out, 0);
        put16(out, 0);
        put16(out, width);
        put16(out, height);
        out.append(char(0));
        out.append(lzw(pixels));
    }
    out.append(char(0x3b));
    return out;
}

// Eight dots on a ring; the bright one travels round.
QList<QImage> waitFrames()
{
    QList<QImage> frames;
    const int count = 8;
    for (int frame = 0; frame < count; ++frame) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int dot = 0; dot < count; ++dot) {
            // Taking off a quarter turn puts dot 0 at the top; as y grows downwards, higher
            // numbers follow clockwise.
            const qreal angle = dot * 2 * M_PI / count - M_PI / 2;
            // How many frames ago this dot was the bright one. Adding count avoids a negative
            // remainder: in frame 0, dot 7 gives (0 - 7 + 8) % 8 = 1, the dot just behind the
            // bright one, which gets the middle shade.
            const int age = (frame - dot + count) % count;
            const QColor c = age == 0 ? blue : age == 1 ? blue.lighter(150) : lightBlue.darker(105);
            const qreal r = age == 0 ? 2.0 : 1.6;
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(8 + 5.5 * std::cos(angle), 8 + 5.5 * std::sin(angle)), r, r);
        }
        frames.append(image);
    }
    return frames;
}

// Returns the listed names in the order of the file. A file that cannot be opened gives an empty
// list, the same as one without entries, and main reports both with one message.
QStringList resourceFiles(const QString &qrc)
{
    QFile file(qrc);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString content = QString::fromUtf8(file.readAll());
    QStringList names;
    // Takes the text between the tags and skips attributes, so an entry with an alias is still
    // known by its file name. Spaces and line breaks around the name are trimmed off.
    static const QRegularExpression entry(QStringLiteral("<file[^>]*>([^<]+)</file>"));
    for (auto it = entry.globalMatch(content); it.hasNext();)
        names.append(it.next().captured(1).trimmed());
    return names;
}

} // namespace

// Exits with 2 for a wrong number of arguments, 1 when the list is empty or something failed, and
// 0 otherwise. Failures are counted and the work goes on, so one run reports every problem it
// meets.
int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: qvc_iconpainter QRC OUTDIR\n");
        return 2;
    }
    const QStringList wanted = resourceFiles(QString::fromLocal8Bit(argv[1]));
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    if (wanted.isEmpty()) {
        fprintf(stderr, "qvc_iconpainter: no files listed in %s\n", argv[1]);
        return 1;
    }
    const std::map<QString, Draw> drawings = pictures();
    int failures = 0;
    // Checks the drawings in the map against the list before anything is written; an unlisted
    // drawing is reported and makes the run fail, but the listed pictures are still painted.
    for (const auto &[name, draw] : drawings) {
        if (!wanted.contains(name)) {
            fprintf(stderr, "qvc_iconpainter: %s is drawn but not listed\n", qPrintable(name));
            ++failures;
        }
    }
    for (const QString &name : wanted) {
        // The name is appended as it stands and no directory is created here, so the output
        // directory must exist beforehand.
        const QString path = outDir + QLatin1Char('/') + name;
        bool written = false;
        if (name == QLatin1String("logo.png")) {
            written = logo().save(path, "PNG");
        } else if (name == QLatin1String("wait16trans.gif")) {
            QFile file(path);
            // A delay of 10 hundredths for each of the eight frames makes the bright dot go round
            // in 0.8 seconds.
            const QByteArray gif = animatedGif(waitFrames(), 10);
            // Counts as written only if the file opens and takes the full number of bytes; a short
            // write is reported below like a failed open.
            written = file.open(QIODevice::WriteOnly) && file.write(gif) == gif.size();
        } else if (auto it = drawings.find(name); it != drawings.end()) {
            QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner block ends the painter before the picture is saved, so that painting
                // is finished when the file is encoded.
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                it->second(p);
            }
            written = image.save(path, "PNG");
        } else {
            fprintf(stderr, "qvc_iconpainter: %s is listed but has no drawing\n", qPrintable(name));
            ++failures;
            // This failure is already counted; going on to the check below would report the same
            // name a second time as not written.
            continue;
        }
        if (!written) {
            fprintf(stderr, "qvc_iconpainter: cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    // The count is reduced to 1 because an exit status may keep only its low byte, where 256
    // failures would look like success.
    return failures ? 1 : 0;
}
