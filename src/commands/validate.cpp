// /validate
