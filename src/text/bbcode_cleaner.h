#pragma once

#include <QString>

namespace zentrova {

// Turns a Nexus description written in BBCode (with some HTML entities and <br> tags) into plain
// readable text: line breaks, "• " list markers, link labels; the tags of lists, colours, sizes,
// links and of b, i, u, center, spoiler and quote (and every tag that starts with those names)
// go away. Other tags and HTML stay as text. The result is plain text and must be shown as such.
QString cleanBBCode(const QString& text);

} // namespace zentrova
