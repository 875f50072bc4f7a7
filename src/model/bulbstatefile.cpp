#include "model/bulbstatefile.h"
#include "platform/savefile.h"

#include <QFile>
#include <cmath>
#include <limits>

#include "model/jsonfields.h"

namespace {
// Texts from a bridge may hold what a line of the format cannot.
QString lineSafe(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar(0)) c = u' ';
    return text.left(JsonFields::kMaxText).trimmed();
}
}  // namespace

const QStringList& BulbStateFile::keys() {
    static const QStringList k = {
        QStringLiteral("State_on"),       QStringLiteral("State_bri"),
        QStringLiteral("State_hue"),      QStringLiteral("State_sat"),
        QStringLiteral("State_xy_x"),     QStringLiteral("State_xy_y"),
        QStringLiteral("State_ct"),       QStringLiteral("State_alert"),
        QStringLiteral("State_effect"),   QStringLiteral("State_colormode"),
        QStringLiteral("State_reachable")};
    return k;
}

QString BulbStateFile::load(const QString& path) {
    m_unreadable.clear();
    const QString error = m_ini.load(path);
    if (!error.isEmpty()) m_unreadable = path;
    return error;
}

QString BulbStateFile::loadData(const QByteArray& data) {
    m_unreadable.clear();
    return m_ini.loadData(data, QStringLiteral("snapshot"));
}

QString BulbStateFile::formatReal(double v, const QLocale& locale) {
    QString text = QString::number(v, 'g', 15);
    return text.replace(u'.', locale.decimalPoint());
}

bool BulbStateFile::parseReal(const QString& text, double& out) {
    QString t = text.trimmed();
    if (t.count(u',') + t.count(u'.') > 1) return false;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool BulbStateFile::parseInteger(const QString& text, int& out) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    }
    if (t.isEmpty() || t.startsWith(u'-') || t.startsWith(u'+') || t.startsWith(u' ')) return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok) return false;
    const qint64 signedValue = negative ? -v : v;
    if (signedValue < std::numeric_limits<int>::min() ||
        signedValue > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(signedValue);
    return true;
}

void BulbStateFile::writeLight(int number, const OrderedJson* light, const QLocale& locale) {
    static const OrderedJson none = OrderedJson::object();
    const OrderedJson& source = light ? *light : none;
    // Each key on its own: a value of the wrong kind is written as nothing reported.
    auto field = [&source](auto read) {
        JsonFields one(source);
        return read(one);
    };
    const QString section = QString::number(number);
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    const QStringList values = {
        flag(field([](JsonFields& j) { return j.boolean("state.on"); })),
        QString::number(field([](JsonFields& j) { return j.integer("state.bri"); })),
        QString::number(field([](JsonFields& j) { return j.integer("state.hue"); })),
        QString::number(field([](JsonFields& j) { return j.integer("state.sat"); })),
        formatReal(field([](JsonFields& j) { return j.realAt("state.xy", 0); }), locale),
        formatReal(field([](JsonFields& j) { return j.realAt("state.xy", 1); }), locale),
        QString::number(field([](JsonFields& j) { return j.integer("state.ct"); })),
        lineSafe(field([](JsonFields& j) { return j.text("state.alert"); })),
        lineSafe(field([](JsonFields& j) { return j.text("state.effect"); })),
        lineSafe(field([](JsonFields& j) { return j.text("state.colormode"); })),
        flag(field([](JsonFields& j) { return j.boolean("state.reachable"); })),
    };
    for (int i = 0; i < keys().size(); ++i) m_ini.setValue(section, keys()[i], values[i]);
}

bool BulbStateFile::hasLight(int number) const {
    return m_ini.hasSection(QString::number(number));
}

QString BulbStateFile::value(int number, const QString& key) const {
    return m_ini.value(QString::number(number), key);
}

void BulbStateFile::readLight(int number, LightState& state) const {
    const QString section = QString::number(number);
    auto text = [&](int key, QString& field) {
        const QString missing = QStringLiteral("\x01");
        const QString v = m_ini.value(section, keys()[key], missing);
        if (v != missing) field = v.left(JsonFields::kMaxText);
    };
    auto integer = [&](int key, int& field) {
        int v = 0;
        if (parseInteger(m_ini.value(section, keys()[key]), v)) field = v;
    };
    auto boolean = [&](int key, bool& field) {
        int v = 0;
        if (parseInteger(m_ini.value(section, keys()[key]), v)) field = v != 0;
    };
    auto real = [&](int key, double& field) {
        double v = 0;
        if (parseReal(m_ini.value(section, keys()[key]), v)) field = v;
    };
    boolean(0, state.FState_on);
    integer(1, state.FState_bri);
    integer(2, state.FState_hue);
    integer(3, state.FState_sat);
    real(4, state.FState_xy_x);
    real(5, state.FState_xy_y);
    integer(6, state.FState_ct);
    text(7, state.FState_alert);
    text(8, state.FState_effect);
    text(9, state.FState_colormode);
    boolean(10, state.FState_reachable);
}

QByteArray BulbStateFile::toByteArray() const {
    QByteArray text;
    for (const QString& section : m_ini.sections()) {
        text += '[' + section.toUtf8() + "]\r\n";
        for (const QString& key : m_ini.keys(section))
            text += key.toUtf8() + '=' + m_ini.value(section, key).toUtf8() + "\r\n";
    }
    return text;
}

QString BulbStateFile::save(const QString& path) const {
    if (!m_unreadable.isEmpty() && path == m_unreadable)
        return QStringLiteral("%1 could not be read, so it is not written over.").arg(path);
    return platform::saveWhole(path, toByteArray());
}
