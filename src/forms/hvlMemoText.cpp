#include "hvlMemoText.h"

#include <QPlainTextEdit>

namespace {

// Any line break (CR LF, CR or LF) as Qt's LF.
QString WithLineFeeds(std::string_view text)
{
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace("\r\n", "\n");
    result.replace('\r', '\n');
    return result;
}

} // namespace

std::string MemoText(const QPlainTextEdit& memo)
{
    const QString text = memo.toPlainText();
    if (text.isEmpty())
        return {};
    std::string result;
    for (const QString& line : text.split('\n')) {
        result += line.toStdString();
        result += "\r\n";
    }
    return result;
}

void SetMemoText(QPlainTextEdit& memo, std::string_view text)
{
    QString lines = WithLineFeeds(text);
    if (lines.endsWith('\n'))
        lines.chop(1); // the final line's break ends it; no empty line follows
    memo.setPlainText(lines);
}

void AddMemoLines(QPlainTextEdit& memo, const std::string& crLfLines)
{
    QString lines = WithLineFeeds(crLfLines);
    if (lines.endsWith('\n'))
        lines.chop(1);
    if (!lines.isEmpty())
        memo.appendPlainText(lines);
}
