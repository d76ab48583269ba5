#pragma once

// YAML colouring in the light colours of the Atom One theme, one text block (line) at a time:
// keys, quoted and block scalars, comments, literals, numbers, anchors, aliases, tags, list
// bullets and document markers. A block scalar's state carries to the lines below it, so an
// edit re-colours its own line and only the following lines whose state changed.

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <utility>

namespace orv {

class YamlHighlighter final : public QSyntaxHighlighter {
public:
    // Lines longer than this stay plain: colouring them would cost more than it helps.
    static constexpr int kMaxLineLength = 4096;

    explicit YamlHighlighter(QObject* parent = nullptr);

    enum class Kind { plain, key, string, comment, literal, number, meta, bullet, type };
    // The colour of a kind (the theme's foreground for plain).
    static QColor colorOf(Kind kind);
    // How many lines were coloured since the count was last taken: what an edit cost.
    int takeColouredLines() { return std::exchange(m_coloured, 0); }

protected:
    void highlightBlock(const QString& text) override;

private:
    void mark(int start, int length, Kind kind);
    // The value part of a line from `from`; returns the block-scalar indent or -1.
    int value(const QString& text, int from, int baseIndent);

    QTextCharFormat m_formats[9];
    int m_coloured = 0;
};

} // namespace orv
