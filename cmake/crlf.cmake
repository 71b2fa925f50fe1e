# cmake -DINPUT=file -DOUTPUT=file -P crlf.cmake
# Copies a text file with CR LF line ends, as Notepad shows them.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
