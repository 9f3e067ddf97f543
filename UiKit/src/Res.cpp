/*
 * Turns string ids and Chinese and English literal pairs into QString text, formats printf-style
 * arguments, and cuts image strips into equal icons. Ids go through a replaceable lookup function,
 * or to LoadResString while none is set.
 */
#include "UiKit/Res.h"

#include <cstdarg>
#include <mutex>

#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"

namespace ui {

namespace {

std::mutex g_lookupLock;
StringLookup g_lookup;

std::string lookupText(unsigned id)
{
    StringLookup lookup;
    {
        // The function is copied under the lock and called outside it, so a lookup that calls
        // setStringLookup itself does not deadlock.
        std::lock_guard<std::mutex> guard(g_lookupLock);
        lookup = g_lookup;
    }
    return lookup ? lookup(id) : LoadResString(id);
}

QString vformat(const char* format, va_list args)
{
    if (format == nullptr || *format == '\0')
        return {};
    return QString::fromStdString(FormatTextV(format, args));
}

} // namespace

QString str(unsigned id)
{
    return QString::fromStdString(lookupText(id));
}

void setStringLookup(StringLookup lookup)
{
    std::lock_guard<std::mutex> guard(g_lookupLock);
    g_lookup = std::move(lookup);
}

QString L(const char* zh, const char* en)
{
    return QString::fromUtf8(ByLanguageIndex(zh, en));
}

QString LZ(const char* zh, const char* en)
{
    return QString::fromUtf8(ByPrimaryLanguage(zh, en));
}

QString fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QString text = vformat(format, args);
    va_end(args);
    return text;
}

QString fmtRes(unsigned id, ...)
{
    // The local keeps the text alive while vformat reads it through a pointer. The arguments must
    // match the conversions in that text, which the compiler cannot check.
    const std::string format = lookupText(id);
    va_list args;
    va_start(args, id);
    QString text = vformat(format.c_str(), args);
    va_end(args);
    return text;
}

IconStrip::IconStrip(const QImage& strip, int imageWidth)
{
    // A null strip has height 0, so the first real strip appended later sets the height.
    if (imageWidth > 0)
        m_size = QSize(imageWidth, strip.height());
    append(strip);
}

void IconStrip::append(const QImage& strip)
{
    if (strip.isNull() || m_size.width() <= 0)
        return;
    // Later strips keep the first strip's image size; a taller strip is cut to it.
    if (m_size.height() <= 0)
        m_size.setHeight(strip.height());
    // A strip 70 wide with images 16 wide gives four, at 0, 16, 32 and 48; the last 6 columns are
    // left out.
    for (int x = 0; x + m_size.width() <= strip.width(); x += m_size.width())
        m_images.push_back(strip.copy(x, 0, m_size.width(), m_size.height()));
}

QImage IconStrip::image(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_images[static_cast<size_t>(index)];
}

QPixmap IconStrip::pixmap(int index) const
{
    const QImage img = image(index);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

QIcon IconStrip::icon(int index) const
{
    const QPixmap pm = pixmap(index);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

} // namespace ui
