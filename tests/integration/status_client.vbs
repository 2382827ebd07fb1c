' A script client of TVXHDAAuto: connects to the sample historian, reads the eight status
' properties, disconnects and sees HistorianStatus fail. cscript reports no script error, so the
' script prints one line per failed check and, only when all of them held, "RESULT: PASS".
Option Explicit

Dim failures
failures = 0

Sub Check(condition, what)
  If Not condition Then
    WScript.Echo "FAILED CHECK: " & what
    failures = failures + 1
  End If
End Sub

Dim server
Set server = CreateObject("Quenvale.TarvixHDAAuto")
server.Connect "Quenvale.TarvixHDASim"

Dim status, startTime, currentTime, major, minor, build, statusText, vendor
status = server.HistorianStatus
startTime = server.HistorianStartTime
currentTime = server.HistorianCurrentTime
major = server.HistorianMajorVersion
minor = server.HistorianMinorVersion
build = server.HistorianBuildNumber
statusText = server.HistorianStatusString
vendor = server.HistorianVendorInfo

Check status = 1, "HistorianStatus is 1 (up), got " & status
Check VarType(startTime) = vbDate, "HistorianStartTime is a date"
Check VarType(currentTime) = vbDate, "HistorianCurrentTime is a date"
Check startTime <= currentTime, "start time " & startTime & " not after current time " & currentTime
' Both are local times; the difference in minutes (Wine's VBScript has no DateDiff).
Check Abs(CDbl(currentTime) - CDbl(Now)) * 1440 < 5, "current time " & currentTime & " is local now " & Now
Check major = 1 And minor = 0, "version 1.0, got " & major & "." & minor
Check build > 0, "build number, got " & build
Check Len(statusText) > 0, "status text not empty"
Check Len(vendor) > 0, "vendor text not empty"

server.Disconnect

Dim code
On Error Resume Next
status = server.HistorianStatus
code = Err.Number
Err.Clear
On Error GoTo 0
Check code = &H80004005, "HistorianStatus after Disconnect fails with &H80004005, got &H" & Hex(code)
Check Len(server.HistorianStatusString) = 0, "status text empty after Disconnect"

Set server = Nothing
If failures = 0 Then
  WScript.Echo "RESULT: PASS"
Else
  WScript.Echo "RESULT: " & failures & " failed checks"
End If
