/*
 * A line edit masked as four, two and two digits with dashes, with no check that the date exists.
 * parts() splits the raw text on the dashes, and date() builds a QDate from those numbers.
 */
#include "schedules/datefield.h"

#include <QStringList>

DateField::DateField(QWidget* parent) : QLineEdit(parent) {
    setInputMask(QStringLiteral("9999-99-99"));
}

void DateField::parts(int& year, int& month, int& day) const {
    const QStringList p = text().split(QLatin1Char('-'));
    year = p.value(0).toInt();
    month = p.value(1).toInt();
    day = p.value(2).toInt();
}

QDate DateField::date() const {
    int y = 0, m = 0, d = 0;
    parts(y, m, d);
    return y >= 1 ? QDate(y, m, d) : QDate();
}

void DateField::setDate(const QDate& d) {
    if (!d.isValid() || d.year() < 1 || d.year() > 9999) {
        clear();
        return;
    }
    setText(d.toString(QStringLiteral("yyyy-MM-dd")));
}
