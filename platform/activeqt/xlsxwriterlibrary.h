// libxlsxwriter, loaded so that its zip calls reach its own minizip: QuaZip, which the reader
// uses, exports the same zip function names, and in the process-wide symbol scope one would
// replace the other's and crash. The library is therefore opened with its own lookup scope
// first, and called through these pointers.
#ifndef XLSXWRITERLIBRARY_H
#define XLSXWRITERLIBRARY_H

#include <QString>

#include <xlsxwriter.h>

#define VN_XLSXWRITER_FUNCTIONS(F) \
    F(workbook_new_opt) F(workbook_add_format) F(workbook_add_worksheet) F(workbook_close) \
    F(worksheet_set_column) F(worksheet_set_row) F(worksheet_merge_range) F(worksheet_write_blank) \
    F(worksheet_write_boolean) F(worksheet_write_number) F(worksheet_write_string) \
    F(format_set_font_size) F(format_set_bold) F(format_set_align) F(format_set_text_wrap) \
    F(format_set_border) F(format_set_num_format) F(lxw_strerror)

class XlsxWriterLibrary
{
public:
    // Null when the library cannot be loaded, with the reason in *error.
    static const XlsxWriterLibrary *instance(QString *error = nullptr);

#define VN_XLSXWRITER_POINTER(name) decltype(&::name) name = nullptr;
    VN_XLSXWRITER_FUNCTIONS(VN_XLSXWRITER_POINTER)
#undef VN_XLSXWRITER_POINTER

private:
    XlsxWriterLibrary() = default;
};

#endif
