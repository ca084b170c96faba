function returns_nothing()
  % A function that gives no result, for the trapped-call tests.
end
