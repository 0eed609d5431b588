# Runs at install time (cmake --install): writes the desktop entry and the
# D-Bus service file for the prefix being installed to, then installs them
# (DESTDIR is honoured by file(INSTALL)).

if(IS_ABSOLUTE "${VAZU_BINDIR}")
  set(vazu_exe "${VAZU_BINDIR}/vazu")
else()
  set(vazu_exe "${CMAKE_INSTALL_PREFIX}/${VAZU_BINDIR}/vazu")
endif()
if(IS_ABSOLUTE "${VAZU_DATADIR}")
  set(vazu_datadir "${VAZU_DATADIR}")
else()
  set(vazu_datadir "${CMAKE_INSTALL_PREFIX}/${VAZU_DATADIR}")
endif()

# Exec= of a desktop entry: quoted when a reserved character is in it, with
# \ " ` $ escaped inside the quotes, "%" doubled, then backslashes doubled
# for the string value (the same rules as platform/DesktopEntry.cpp).
set(exec "${vazu_exe}")
if(exec MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")

# A stage of its own per destination: installs may run side by side.
string(MD5 stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(VAZU_STAGE_DIR "${VAZU_STAGE_DIR}/${stage}")

file(READ "${VAZU_DESKTOP_TEMPLATE}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${exec}" entry "${entry}")
file(MAKE_DIRECTORY "${VAZU_STAGE_DIR}")
file(WRITE "${VAZU_STAGE_DIR}/${VAZU_APP_ID}.desktop" "${entry}")

# The bus's own Exec= splits words like a shell: single quotes keep a path
# with blanks in one piece.
set(service_exec "${vazu_exe}")
if(service_exec MATCHES "[ \t\"'\\\\$`]")
  string(REPLACE "'" "'\\''" service_exec "${service_exec}")
  set(service_exec "'${service_exec}'")
endif()
file(WRITE "${VAZU_STAGE_DIR}/${VAZU_APP_ID}.service"
     "[D-BUS Service]\nName=${VAZU_APP_ID}\nExec=${service_exec}\n")

file(INSTALL DESTINATION "${vazu_datadir}/applications" TYPE FILE
     FILES "${VAZU_STAGE_DIR}/${VAZU_APP_ID}.desktop")
file(INSTALL DESTINATION "${vazu_datadir}/dbus-1/services" TYPE FILE
     FILES "${VAZU_STAGE_DIR}/${VAZU_APP_ID}.service")
