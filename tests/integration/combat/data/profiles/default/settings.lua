exec_table = {
  ["PlayerName"] = "Nobody"
}
