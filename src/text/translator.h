#pragma once

#include <QString>
#include <qcorotask.h>

namespace zentrova {

// The text in Spanish, from the public translation endpoint, or the text itself when anything
// goes wrong (never throws). Translations are kept for the rest of the run, keyed by the exact
// text; blank texts are returned as they are without a request.
QCoro::Task<QString> translateToSpanish(QString text);

// Forgets every kept translation. Only tests need this.
void clearTranslationCache();

} // namespace zentrova
