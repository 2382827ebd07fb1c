Attribute VB_Name = "HDAStatus"
' TVXHDAAuto from a spreadsheet macro: reads the status of an HDA server into the active sheet.
'
' Import this module into a workbook (Visual Basic editor: File > Import File), register the
' package (register.cmd, or register.cmd /user without administrator rights; a 32-bit Office needs
' the x86 package) and run ShowHistorianStatus. It binds late (As Object), so it needs no
' reference; to declare the types instead, tick "Quenvale Tarvix HDA Automation 1.0 Type Library"
' in Tools > References (in code: OPCHDAAutomation.OPCHDAServer). Change
' PROG_ID to the ProgID of your historian, and NODE to the machine it runs on ("" for this one).
Option Explicit

Private Const PROG_ID As String = "Quenvale.TarvixHDASim"
Private Const NODE As String = ""

Public Sub ShowHistorianStatus()
    Dim server As Object
    On Error GoTo Failed

    Set server = CreateObject("Quenvale.TarvixHDAAuto")
    If NODE = "" Then
        server.Connect PROG_ID
    Else
        server.Connect PROG_ID, NODE
    End If

    With ActiveSheet
        .Range("A1").Value = "Historian"
        .Range("B1").Value = PROG_ID
        .Range("A2").Value = "Status"
        .Range("B2").Value = StatusName(server.HistorianStatus)
        .Range("A3").Value = "Started at"
        .Range("B3").Value = server.HistorianStartTime
        .Range("A4").Value = "Current time"
        .Range("B4").Value = server.HistorianCurrentTime
        .Range("A5").Value = "Version"
        .Range("B5").Value = server.HistorianMajorVersion & "." & server.HistorianMinorVersion & _
                             " build " & server.HistorianBuildNumber
        .Range("A6").Value = "Status text"
        .Range("B6").Value = server.HistorianStatusString
        .Range("A7").Value = "Vendor"
        .Range("B7").Value = server.HistorianVendorInfo
        .Range("B3:B4").NumberFormat = "yyyy-mm-dd hh:mm:ss"
        .Columns("A:B").AutoFit
    End With

    server.Disconnect
    Set server = Nothing
    Exit Sub

Failed:
    MsgBox "TVXHDAAuto: error &H" & Hex(Err.Number) & " " & Err.Description, vbExclamation
    On Error Resume Next
    If Not server Is Nothing Then server.Disconnect
    Set server = Nothing
End Sub

Private Function StatusName(ByVal status As Long) As String
    Select Case status
        Case 1: StatusName = "Up"
        Case 2: StatusName = "Down"
        Case 3: StatusName = "Indeterminate"
        Case Else: StatusName = "Unknown (" & status & ")"
    End Select
End Function
