' A script client of TVXHDAAuto: names itself, switches the sample historian's locale and reads an
' error text in each locale. cscript reports no script error, so the script prints one line per
' failed check and, only when all of them held, "RESULT: PASS".
Option Explicit

Dim failures
failures = 0

Sub Check(condition, what)
  If Not condition Then
    WScript.Echo "FAILED CHECK: " & what
    failures = failures + 1
  End If
End Sub

Const UnknownItemId = &HC0040007

Dim server
Set server = CreateObject("Quenvale.TarvixHDAAuto")
server.Connect "Quenvale.TarvixHDASim"
server.ClientName = "VBScript client"

Check server.LocaleID = &H409, "the default locale is &H409, got &H" & Hex(server.LocaleID)

Dim locales
server.QueryAvailableLocaleIDs locales
Check VarType(locales) = vbArray + vbLong, "QueryAvailableLocaleIDs gives an array of Long, got " & VarType(locales)

Dim english, german
english = server.GetErrorString(UnknownItemId)
server.LocaleID = &H407
Check server.LocaleID = &H407, "the locale is now &H407, got &H" & Hex(server.LocaleID)
german = server.GetErrorString(UnknownItemId)
Check Len(english) > 0, "an English text"
Check Len(german) > 0, "a German text"
Check english <> german, "the texts differ: " & english & " / " & german

Dim code
On Error Resume Next
server.LocaleID = &H40C
code = Err.Number
Err.Clear
On Error GoTo 0
Check code = &H80004005, "a locale the historian does not offer fails with &H80004005, got &H" & Hex(code)
Check server.LocaleID = &H407, "the locale stays &H407"

server.Disconnect
Set server = Nothing
If failures = 0 Then
  WScript.Echo "RESULT: PASS"
Else
  WScript.Echo "RESULT: " & failures & " failed checks"
End If
