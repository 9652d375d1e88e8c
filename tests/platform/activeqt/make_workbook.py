# Writes a workbook with openpyxl holding every kind of value a reader meets.
import datetime
import sys

import openpyxl

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Контракт"
sheet.append(["ИД", "Сумма", "Дата регистрации", "Признак", "Пусто", "Дата окончания "])
sheet.append(["123", 1500000.5, datetime.date(2016, 3, 5), True, None, datetime.datetime(2017, 12, 31, 13, 45, 10)])
sheet.append([456, 2.25, "05.03.2016", False, None, "нет"])
sheet["A4"] = 10000000000
sheet["B4"] = 0.1
sheet["C4"] = 42736
sheet["C4"].number_format = "dd.mm.yyyy"
sheet["D4"] = 12
sheet["D4"].number_format = "0.00"
sheet["E5"].font = openpyxl.styles.Font(bold=True)   # styled but empty: still in the used range
second = book.create_sheet("Шифр проекта")
second["A1"] = "ИД"
book.save(sys.argv[1])
