' What a VBScript user reads in Err when a call of TVXHDAAuto fails: the code, and a description
' that says what to do; the historian's own texts in its locale. Every check prints "FAILED CHECK" when it fails; the last line proves that the
' script ran to its end.
Option Explicit

Dim failures
failures = 0

Sub Check(condition, what)
  If condition Then
    WScript.Echo "ok: " & what
  Else
    WScript.Echo "FAILED CHECK: " & what
    failures = failures + 1
  End If
End Sub

' The code and description of the last failure, then Err is cleared.
Dim code, text, source
Sub Take()
  code = Err.Number
  text = Err.Description
  source = Err.Source
  Err.Clear
End Sub

Const NotConnected = "not connected to a historian: call Connect first"
Dim server, status
Set server = CreateObject("Quenvale.TarvixHDAAuto")

On Error Resume Next
status = server.HistorianStatus
Take
On Error GoTo 0
Check code = &H80004005, "HistorianStatus before Connect fails with E_FAIL (&H" & Hex(code) & ")"
Check text = NotConnected, "and says: " & text
Check source = "Quenvale.TarvixHDAAuto", "from Quenvale.TarvixHDAAuto (" & source & ")"

On Error Resume Next
server.Connect "No.Such.Historian.4711"
Take
On Error GoTo 0
Check code = &H80004005, "Connect to an unknown ProgID fails with E_FAIL (&H" & Hex(code) & ")"
Check text = "no historian is registered under the ProgID 'No.Such.Historian.4711' on this machine", _
  "and names the ProgID: " & text

server.Connect "Quenvale.TarvixHDASim"
Check server.HistorianStatus = 1, "a call that succeeds after failures"

' A locale the historian does not offer: its own text, in English, then in German.
On Error Resume Next
server.LocaleID = &H40C
Take
On Error GoTo 0
Check code = &H80004005, "a locale the historian refuses fails with E_FAIL (&H" & Hex(code) & ")"
Check text = "LocaleID: An argument is not valid.", "the historian's text: " & text
server.LocaleID = &H407
On Error Resume Next
server.LocaleID = &H40C
Take
On Error GoTo 0
Check text = "LocaleID: Ein Argument ist ung" & Chr(252) & "ltig.", "in German: " & text
server.LocaleID = &H409
server.Disconnect

' The script object passes TVXHDAAuto's description on after the member's name.
Dim s, data, perr, handles, herrs
Set s = CreateObject("Quenvale.TarvixHDAScript")
On Error Resume Next
status = s.HistorianStatus
Take
On Error GoTo 0
Check code = &H80004005, "the script object's HistorianStatus before Connect fails with E_FAIL (&H" & Hex(code) & ")"
Check text = "HistorianStatus: " & NotConnected, "and says: " & text
s.Connect "Quenvale.TarvixHDASim"
s.GetItemHandles 1, Array("Line1.Conveyor.Speed"), Array(1), handles, herrs
Const BadStart = "ReadRaw: StartTime: 'not a time' is neither a date nor a relative time"
On Error Resume Next
s.SyncRead.ReadRaw "not a time", "NOW", 0, 0, 0, 1, Array(handles(1)), data, perr
Take
On Error GoTo 0
Check code = &H80070057, "ReadRaw with a bad time text fails with E_INVALIDARG (&H" & Hex(code) & ")"
Check Left(text, Len(BadStart)) = BadStart, "and names the argument: " & text
s.Disconnect

If failures = 0 Then
  WScript.Echo "RESULT: PASS"
Else
  WScript.Echo "RESULT: " & failures & " failed checks"
End If
