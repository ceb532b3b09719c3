included = (included or "") .. lastInclude .. ";"
