# Lays the program folder: the build's sample data (DATA_DIR) linked in as
# data/, and the text settings files copied from the sample only when
# missing, so that edits made by the settings program survive a rebuild.
file(MAKE_DIRECTORY ${PROGRAM_DIR})
file(CREATE_LINK ${DATA_DIR} ${PROGRAM_DIR}/data SYMBOLIC)
foreach(f local.ini zorv_extra.ini)
    if(NOT EXISTS ${PROGRAM_DIR}/${f})
        file(COPY ${SOURCE_DIR}/data/program/${f} DESTINATION ${PROGRAM_DIR})
    endif()
endforeach()
# The interface font: a free face stands in under the file name the game loads.
if(NOT EXISTS ${PROGRAM_DIR}/verdana.ttf AND EXISTS ${FONT_FILE})
    file(COPY_FILE ${FONT_FILE} ${PROGRAM_DIR}/verdana.ttf)
endif()
