<?php
// The bench page in PHP: the same catalogue of about 10 KB as the Tralvo
// page, with the page counter kept in PHP's file session (read, locked and
// written on every request, as the Tralvo session file is).
session_start();
$seen = $_SESSION['pages'] ?? 0;
$_SESSION['pages'] = $seen + 1;
$here = '/?page=catalogue&amp;sid=' . htmlspecialchars(session_id());
$items = ['Oak table', 'Pine chair', 'Birch shelf', 'Ash desk', 'Elm bench', 'Beech stool',
          'Maple cabinet', 'Cherry dresser', 'Walnut bed', 'Teak lounger'];
?>
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Ostrel furniture: Catalogue</title>
<link rel="stylesheet" href="/style.css">
</head>
<body>
<header>
<a class="brand" href="<?= $here ?>">Ostrel furniture</a>
<nav>
<a href="<?= $here ?>">Catalogue</a>
<a href="<?= $here ?>">Basket</a>
<a href="<?= $here ?>">Account</a>
</nav>
</header>
<main>
<h1>Catalogue</h1>
<p>Pages you have seen in this session before this one: <b class="count"><?= $seen ?></b>.</p>
<p>Every row links back into the catalogue with your session, as a shop's
pages do. The page is built for each request; the session is read before it
and written after it.</p>
<table>
<tr><th>No.</th><th>Item</th><th>Availability</th><th>Price</th></tr>
<?php for ($i = 0; $i < 42; $i++) { ?>
<tr><td><?= $i + 1 ?></td><td><a href="<?= $here ?>"><?= htmlspecialchars($items[$i % 10] . ' no. ' . ($i + 1)) ?></a></td><td>In stock at the warehouse in Ostrel, ready to ship within two days</td><td class="price"><?= sprintf('%d.%02d', 40 + 7 * $i, (13 * $i) % 100) ?></td></tr>
<?php } ?>
</table>
</main>
<footer>Page catalogue, session <?= htmlspecialchars(session_id()) ?>.</footer>
</body>
</html>
