#pragma once

// Markup for display: HTML or Markdown read by Qt's text document and written back as the rich
// text a QML Text shows. Nothing is fetched while reading (no style sheets, no pictures), and
// pictures and backgrounds whose address is not http or https are left out, so outside markup
// cannot make the view read local files or resources. Documents run no scripts.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class RichText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static RichText* instance();
    static RichText* create(QQmlEngine*, QJSEngine*);

    // `styleSheet` (CSS) applies to HTML input.
    Q_INVOKABLE static QString fromHtml(const QString& html, const QString& styleSheet = {});
    Q_INVOKABLE static QString fromMarkdown(const QString& markdown);
    // The text of rich text without its markup, for assistive technology.
    Q_INVOKABLE static QString plainText(const QString& richText);
    // Markup is HTML when a "<" and a letter are followed, anywhere later, by a ">".
    Q_INVOKABLE static bool isHtml(const QString& text);
    // Only http and https addresses with a host may load pictures.
    Q_INVOKABLE static bool allowedPicture(const QString& address);

private:
    RichText() = default;
};

} // namespace orv
