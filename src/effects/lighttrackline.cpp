/*
 * Reads and writes one light track line. splitDelimited splits both the line's fields and the
 * lists inside them. readLine fills LineValues from the fields and raises pauses to their
 * minimums, and buildBody turns those values into a JSON state body, drawing random ranges anew.
 * composeLine goes the other way for the editor, writing a RowInput as 19 fields that readLine
 * reads back.
 */
#include "effects/lighttrackline.h"

#include <optional>

#include "model/bulbstatefile.h"

namespace lighttrack {

namespace {

bool isBlank(QChar c) {
    // Every code up to the space counts, so tabs and other control characters separate fields just
    // as a space does.
    return c.unicode() <= u' ';
}

// Fields separated by `delimiter` and by blanks, quotes as splitFields says.
QStringList splitDelimited(const QString& text, QChar delimiter) {
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlank(text.at(i))) ++i;
    };
    skipBlanks();
    while (i < n) {
        if (text.at(i) == u'"') {
            QString field;
            ++i;
            // A quoted field ends at a lone closing quote or at the end of the text; inside
            // quotes, "a""b" gives a"b.
            while (i < n) {
                if (text.at(i) == u'"') {
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text.at(i++);
            }
            fields << field;
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(text.at(i)) && text.at(i) != delimiter) ++i;
            fields << text.mid(start, i - start);
        }
        skipBlanks();
        if (i < n && text.at(i) == delimiter) {
            ++i;
            skipBlanks();
            if (i == n) fields << QString();  // a delimiter at the end ends an empty field
        }
    }
    return fields;
}

int toInt(const QString& text) {
    int v = -1;
    // A text that does not parse reads as -1, the same as an absent field.
    return BulbStateFile::parseInteger(text, v) ? v : -1;
}

// A value given as a minimum and a maximum, either of them absent (-1).
std::optional<qint64> rangeValue(int lo, int hi, qint64 factor, const RandomRange& random) {
    // Absence is tested on the values as written, before they are scaled.
    if (lo == -1 && hi == -1) return std::nullopt;
    // int times qint64 is computed in qint64; a hue of 90 given alone gives 16380.
    if (lo >= 0 && hi == -1) return lo * factor;
    if (lo == -1 && hi >= 0) return hi * factor;
    if (lo >= 0 && hi >= 0) return drawOnce(lo * factor, hi * factor, random);
    // This is reached only for a bound below -1: the value is then left out, whatever the other
    // bound is.
    return std::nullopt;
}

std::optional<qint64> transitionTime(int lo, int hi, const RandomRange& random) {
    // Unlike the colours, an absent transition time defaults to 4, so a body nearly always carries
    // one.
    if (lo == -1 && hi == -1) return 4;
    if (lo >= 0 && hi == -1) return lo;
    if (lo == -1 && hi >= 0) return hi;
    if (lo >= 0 && hi >= 0) return drawTwice(lo, hi, random);
    return std::nullopt;
}

}  // namespace

QStringList splitFields(const QString& line) {
    return splitDelimited(line, u';');
}

int fieldInt(const QStringList& fields, int n) {
    return n >= 0 && n < fields.size() ? toInt(fields.at(n).trimmed()) : -1;
}

QList<int> parseList(const QString& text) {
    const QStringList items = splitDelimited(text, u',');
    QList<int> numbers;
    if (items.isEmpty() || (items.size() == 1 && items.first() == QLatin1String("[]")))
        return numbers;
    numbers.reserve(items.size());
    for (QString item : items) {
        // Brackets are stripped from every item: "[1,2,3]" splits into "[1", "2" and "3]", which
        // read as 1, 2 and 3.
        item.remove(u'[').remove(u']');
        numbers << toInt(item);
    }
    return numbers;
}

LineKind classify(const QString& line) {
    // Only the very first character marks a comment, so " ;x" is a played line.
    if (line.trimmed().isEmpty() || line.startsWith(u';')) return LineKind::Skip;
    if (line.compare(QLatin1String("infinity"), Qt::CaseInsensitive) == 0)
        return LineKind::EndOfPass;
    return LineKind::Play;
}

bool readLine(const QString& line, LineValues& v) {
    v.nextBulbIn = v.nextGroupIn = v.repeat = v.repeatIn = v.nextLineIn = -1;
    v.order = QStringLiteral("bg");

    // The line is lowered first so that "TRUE", "GB" or "ColorLoop" match the lowercase
    // comparisons here and in buildBody.
    const QStringList f = splitFields(line.toLower());
    auto num = [&f](int n) { return fieldInt(f, n); };
    auto read = [&]() -> bool {
        // A missing text field ends the reading; missing numbers read as absent.
        if (f.size() < 1) return false;
        v.lights = parseList(f.at(0));
        v.nextBulbIn = num(1);
        if (f.size() < 3) return false;
        v.groups = parseList(f.at(2));
        v.nextGroupIn = num(3);
        if (f.size() < 6) {
            // A five-field line still sets the order: "[1];100;[2];1000;gb" plays groups first
            // even though it reads as cut short.
            if (f.size() == 5) v.order = f.at(4);
            return false;
        }
        v.order = f.at(4);
        v.onoff = f.at(5);
        v.hueMin = num(6);
        v.hueMax = num(7);
        v.satMin = num(8);
        v.satMax = num(9);
        v.briMin = num(10);
        v.briMax = num(11);
        v.ttmMin = num(12);
        v.ttmMax = num(13);
        if (f.size() < 16) {
            if (f.size() == 15) v.alert = f.at(14);
            return false;
        }
        v.alert = f.at(14);
        v.effect = f.at(15);
        v.repeat = num(16);
        v.repeatIn = num(17);
        v.nextLineIn = num(18);
        return true;
    };
    const bool whole = read();

    // Absent (-1) and too small pauses both become the minimum: 50 or nothing gives 100 between
    // lights.
    if (v.nextBulbIn < kMinBulbPause) v.nextBulbIn = kMinBulbPause;
    if (v.nextGroupIn < kMinGroupPause) v.nextGroupIn = kMinGroupPause;
    if (v.order != QLatin1String("bg") && v.order != QLatin1String("gb"))
        v.order = QStringLiteral("bg");
    // Any count below zero plays once: counting down from it would never reach 0.
    if (v.repeat < 0) v.repeat = 0;
    if (v.repeatIn < kMinRepeatPause) v.repeatIn = kMinRepeatPause;
    if (v.nextLineIn < kMinLinePause) v.nextLineIn = kMinLinePause;
    // The result is true once the effect field is reached; numbers missing after it still read as
    // absent.
    return whole;
}

QString buildBody(const LineValues& v, const RandomRange& random) {
    QStringList keys;
    // Any other onoff value sends no "on" key.
    if (v.onoff == QLatin1String("true")) keys << QStringLiteral(R"("on":true)");
    if (v.onoff == QLatin1String("false")) keys << QStringLiteral(R"("on":false)");
    const std::pair<const char*, std::optional<qint64>> colours[] = {
        {"hue", rangeValue(v.hueMin, v.hueMax, kHueFactor, random)},
        {"sat", rangeValue(v.satMin, v.satMax, 1, random)},
        {"bri", rangeValue(v.briMin, v.briMax, 1, random)},
    };
    for (const auto& [name, value] : colours)
        if (value) keys << QStringLiteral(R"("%1":%2)").arg(QLatin1String(name)).arg(*value);
    QString ttmKey;
    if (const auto t = transitionTime(v.ttmMin, v.ttmMax, random))
        ttmKey = QStringLiteral(R"("transitiontime":%1)").arg(*t);
    // The key is kept apart so that the checks below can tell a body that holds nothing else.
    if (!ttmKey.isEmpty()) keys << ttmKey;
    const QString alert = v.alert.trimmed();
    // Other alert or effect words send no key.
    if (alert == QLatin1String("select") || alert == QLatin1String("lselect") ||
        alert == QLatin1String("none"))
        keys << QStringLiteral(R"("alert":"%1")").arg(alert);
    const QString effect = v.effect.trimmed();
    if (effect == QLatin1String("colorloop") || effect == QLatin1String("none"))
        keys << QStringLiteral(R"("effect":"%1")").arg(effect);

    // Switching off drops the colours, alert and effect gathered above; with no ttm bounds it
    // sends {"on":false,"transitiontime":4}.
    if (v.onoff == QLatin1String("false"))
        return ttmKey.isEmpty() ? QStringLiteral(R"({"on":false})")
                                : QStringLiteral(R"({"on":false,%1})").arg(ttmKey);
    // A body of only the transition time, say onoff "x" with nothing else set, becomes "{}", which
    // the player sends nowhere.
    if (keys.isEmpty() || (keys.size() == 1 && keys.first() == ttmKey)) return QStringLiteral("{}");
    return u'{' + keys.join(u',') + u'}';
}

QString composeLine(const RowInput& in) {
    auto list = [](const QList<int>& numbers) {
        QStringList t;
        for (int n : numbers) t << QString::number(n);
        return u'[' + t.join(u',') + u']';
    };
    auto range = [](const RowInput::Range& r) {
        // When a range is left out, both fields are empty and read back as absent. Without
        // randomize only min is written, as a fixed value: hue 120 gives "120;" and 21840 on the
        // bridge.
        if (!r.include) return QStringList{QString(), QString()};
        return QStringList{QString::number(r.min),
                           r.randomize ? QString::number(r.max) : QString()};
    };
    QStringList f;
    f << list(in.lights) << QString::number(in.nextBulbIn) << list(in.groups)
      << QString::number(in.nextGroupIn)
      << (in.groupsFirst ? QStringLiteral("gb") : QStringLiteral("bg"))
      << (in.on ? QStringLiteral("true") : QStringLiteral("false"));
    f << range(in.hue) << range(in.sat) << range(in.bri) << range(in.ttm);
    // breatheOnce wins when both are set.
    f << (in.breatheOnce ? QStringLiteral("select")
          : in.breathe30 ? QStringLiteral("lselect")
                         : QStringLiteral("none"));
    f << (in.colorLoop ? QStringLiteral("colorloop") : QStringLiteral("none"));
    f << QString::number(in.repeat) << QString::number(in.repeatIn)
      << QString::number(in.nextLineIn);
    // Six fields, four ranges of two, then alert, effect and three counts make kFieldCount's 19.
    return f.join(u';');
}

}  // namespace lighttrack
