#include "UiKit/IpAddressEdit.h"

#include <QStringList>
#include <QValidator>

namespace ui {

namespace {

// A field is up to three digits of at most 255; a dot only follows a field that has digits,
// and there are at most four fields.
class IpAddressValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return Acceptable;
        const QStringList fields = input.split(QLatin1Char('.'));
        if (fields.size() > 4)
            return Invalid;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const QString& field = fields[i];
            const bool last = i + 1 == fields.size();
            if (field.isEmpty() && !last)
                return Invalid;
            if (field.size() > 3)
                return Invalid;
            for (const QChar c : field) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return Invalid;
            }
            if (!field.isEmpty() && field.toInt() > 255)
                return Invalid;
        }
        return fields.size() == 4 && !fields.back().isEmpty() ? Acceptable : Intermediate;
    }
};

} // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new IpAddressValidator(this));
}

QString IpAddressEdit::address() const
{
    const QString entered = text();
    if (entered.isEmpty())
        return entered;
    // A text set from a stored setting is shown as it was stored and comes back unchanged.
    int position = 0;
    QString probe = entered;
    if (validator()->validate(probe, position) == QValidator::Invalid)
        return entered;
    QStringList fields = entered.split(QLatin1Char('.'));
    while (fields.size() < 4)
        fields.append(QString());
    QStringList numbers;
    for (const QString& field : fields)
        numbers.append(QString::number(field.isEmpty() ? 0 : field.toInt()));
    return numbers.join(QLatin1Char('.'));
}

} // namespace ui
