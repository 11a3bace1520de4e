# The engine is the benchmark's logic: no window, printer or output header
# may reach it, so that the command line and the windows drive the same
# code. Run as `cmake -DENGINE_DIR=... -P engine_layering.cmake`.
file(GLOB sources "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.cpp")
set(forbidden
    "<Qt(Widgets|PrintSupport|Gui)/?"
    "<Q(Widget|Dialog|Label|PushButton|Frame|ComboBox|CheckBox|RadioButton|MessageBox|FileDialog|Application|Printer|PrintDialog|PdfWriter|Painter|Font|Screen|GuiApplication)>"
    "\"(output|shell)/"
    "\"platform/(Forms|Dialogs|DriveComboBox|Printer|Spooler)\\.h\"")
set(found "")
foreach(source ${sources})
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    foreach(pattern ${forbidden})
      if(line MATCHES "${pattern}")
        list(APPEND found "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" report)
  message(FATAL_ERROR "the engine includes window, printer or output headers:\n${report}")
endif()
list(LENGTH sources count)
message(STATUS "${count} engine files, none includes a window, printer or output header")
