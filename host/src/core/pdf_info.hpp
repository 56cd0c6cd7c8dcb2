// Document information of the PDFs the host writes (libqpdf; no GTK).
#pragma once

#include <qpdf/QPDF.hh>
#include <string>

namespace dovetome {

// Sets Title and Creator in the document information of `pdf`, which gets one if it has none.
void set_document_info(QPDF& pdf, const std::string& title, const std::string& creator);

}  // namespace dovetome
