// Reads the keys of a tool window's saved state (a session file's window object) as the
// window's controls can hold them. A missing key gives the default without a word, as the
// session format allows; a present value the window cannot take (another JSON type, a
// fraction where a whole number belongs, a number outside the control's range, a text or
// index none of its choices has) gives the default or the nearest value the control holds,
// and a note that names the key, the value and what was taken, for the load's report.
#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class QDoubleSpinBox;
class QSpinBox;

namespace Tervane3 {

// What a number box holds: its range and decimals in its own units (a stored value times
// `scale`: 100 for a fraction shown in percent), and for a box that steps by a fraction
// (halves) that step; a box holds no value between them.
struct NumberBoxShape
{
    double lo = 0.0;
    double hi = 0.0;
    int decimals = 0;
    double scale = 1.0;
    double step = 0.0; // 0: any value of `decimals` decimals

    static NumberBoxShape of(const QDoubleSpinBox* box, double scale = 1.0);
    static NumberBoxShape of(const QSpinBox* box);
    // The value the box holds of `stored` (in the stored units): the nearer bound of its
    // range, rounded as the box rounds (to its decimals, or its step).
    double held(double stored) const;
};

class SavedStateReader
{
public:
    explicit SavedStateReader(QStringList& noteList) : notes(noteList) {}

    // `of` names the object the key belongs to (" of row 2"), empty for the window itself.
    bool boolean(const QJsonObject& object, const char* key, bool fallback, const QString& of = QString());
    // A whole number: another type or a fraction gives the fallback, a number outside lo .. hi
    // the nearer bound.
    int whole(const QJsonObject& object, const char* key, int fallback, int lo, int hi, const QString& of = QString());
    // A number: another type gives the fallback, one outside lo .. hi the nearer bound.
    double number(const QJsonObject& object, const char* key, double fallback, double lo, double hi,
                  const QString& of = QString());
    // As whole() and number(), for values whose nearer bound means something else than the
    // value did (an index, a fraction): a number outside lo .. hi gives the fallback too.
    int wholeWithin(const QJsonObject& object, const char* key, int fallback, int lo, int hi,
                    const QString& of = QString());
    double numberWithin(const QJsonObject& object, const char* key, double fallback, double lo, double hi,
                        const QString& of = QString());
    // A number a box shows and the program uses as the box holds it: as number() over the
    // box's range, then rounded as the box rounds; when that changes the stored value, a note
    // names it ("has more decimals than its box holds (3 decimals); 0.012 was taken").
    double boxNumber(const QJsonObject& object, const char* key, double fallback, const NumberBoxShape& box,
                     const QString& of = QString());
    // The same for a value already read (`value` as the file gave it, `stored` as read):
    // what the box holds of it, named when it differs.
    double held(const char* key, const QJsonValue& value, double stored, const NumberBoxShape& box,
                const QString& of = QString());
    QString text(const QJsonObject& object, const char* key, const QString& fallback, const QString& of = QString());
    // A colour by its name ("#1f77b4", "#801f77b4" with its alpha, "steelblue"). Another type
    // gives the fallback named as text() names it (is not a text; "#1f77b4" was taken), a
    // text no colour has the fallback as well (is not a colour; #1f77b4 was taken).
    QColor colour(const QJsonObject& object, const char* key, const QColor& fallback, const QString& of = QString());
    // A position among `count` choices (0 .. count - 1); anything else gives the fallback.
    int choice(const QJsonObject& object, const char* key, int fallback, int count, const QString& of = QString());

    // Adds "The <key> <value><of> <problem>; <taken> was taken."
    void note(const char* key, const QJsonValue& value, const QString& of, const QString& problem,
              const QString& taken);
    void add(const QString& text) { notes << text; }

    // A value as a note shows it: 0.7, 1e+300, "x", null, true, an array, an object.
    static QString shown(const QJsonValue& value);
    static QString shown(double value);
    // The same, for a sentence that says what the value is: "an array", "an object".
    static QString described(const QJsonValue& value);
    // The whole number a JSON value holds, when it holds one that fits an int.
    static bool wholeNumber(const QJsonValue& value, int& result);

private:
    QStringList& notes;
};

} // namespace Tervane3
