#pragma once

#include "catalogues/thunderstore_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace zentrova {

// Reads a community's package list while it arrives. The body is the top-level JSON array of
// packages; whole packages are converted as soon as their last byte is in, in runs of about
// `runBytes`, and the text behind them is let go. So what it holds is the converted packages plus
// one run and whatever part of the next has arrived, however long the body is.
//
// The rules are the whole-body ones: packages without versions are left out, one kept package
// that does not convert fails the list, and so does a body that is not one array followed by
// nothing but white space. A lone surrogate escape ("\ud83d") is read as U+FFFD.
//
// Not thread-safe; one thread at a time may use it, in the order the bytes came.
class ThunderstoreListReader {
public:
    static constexpr qsizetype defaultRunBytes = qsizetype(256) << 10;

    explicit ThunderstoreListReader(QString community, qsizetype runBytes = defaultRunBytes);
    ~ThunderstoreListReader();
    ThunderstoreListReader(const ThunderstoreListReader&) = delete;
    ThunderstoreListReader& operator=(const ThunderstoreListReader&) = delete;

    // The next bytes of the body. False once the body can no longer be a list of packages: the
    // rest need not be read.
    bool feed(const char* data, qsizetype size);
    bool feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }

    // The body has ended. The packages in the body's order, or none when it was not a whole list.
    std::optional<QList<ThunderstoreMod>> finish();

    // Ready for another body, as if new, keeping the memory it has grown for its parsing.
    void reset();

    bool failed() const;
    // Bytes of the body held but not converted yet.
    qsizetype heldBytes() const;
    // Where the body was last cut between two packages: the offset just past that top-level
    // comma (0 before the first cut). The text on either side of it reads on its own.
    qint64 lastCut() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace zentrova
