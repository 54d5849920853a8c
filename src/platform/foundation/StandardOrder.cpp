#include "platform/foundation/StandardOrder.h"

namespace kestrine::platform::StandardOrder {

namespace {

// The run of digits starting at `at`, without its leading zeros; `at` moves past the run.
QStringView digitRun(QStringView text, qsizetype& at)
{
    qsizetype start = at;
    while (at < text.size() && text[at].isDigit())
        ++at;
    while (start < at - 1 && text[start] == QLatin1Char('0'))
        ++start;
    return text.mid(start, at - start);
}

} // namespace

int compare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const QStringView x = digitRun(a, i), y = digitRun(b, j);
            // A longer run without leading zeros is the larger number.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            for (qsizetype k = 0; k < x.size(); ++k)
                if (x[k].digitValue() != y[k].digitValue())
                    return x[k].digitValue() < y[k].digitValue() ? -1 : 1;
            continue;
        }
        const char32_t x = QChar::toCaseFolded(a[i].unicode()), y = QChar::toCaseFolded(b[j].unicode());
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace kestrine::platform::StandardOrder
